#!/usr/bin/python3
"""The stress run of the automation server: the real program in API mode on a
simulated card, several client processes started at the same instant as it
(the Python client with single calls, batches and loads, through the spool or
the single file; orx2500-cmd; a raw client that sends numbered requests ahead
through the spool), waveform files
renamed over while they are read, the server killed with SIGKILL and started
again mid-run. At the end stress_check.py holds the card's USB traces against
what every client was told.

    stress_driver.py FOLDER [--clients N] [--requests N | --seconds S] [--kills K] [--seed S]

Exit status 0 when the checker finds nothing; the figures go to standard
output as JSON. FOLDER must be empty or missing; everything goes there.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

# Nothing left in the source tree, by this process or any it starts.
sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # the package from the source tree

import stress_check  # noqa: E402
from orx2500.client import server_pid  # noqa: E402

CARD = "Orx2500_E_SN253_M8"
CLI = os.path.join(os.path.dirname(HERE), "orx2500-cmd")
ROLES = ("py", "cmd", "ahead")  # clients take them in turn ...


def role(index):
    """... but the fourth goes through the single file, which serves one
    client at a time (another's reply replaces its own)."""
    return "single" if index == 3 else ROLES[index % len(ROLES)]
# Each waveform file the requests load, and its versions renamed over it in
# turn: different lengths and contents, so a torn read cannot pass for either.
WAVES = {"wave.txt": {"A": (96_000, 7), "B": (160_000, 11)},
         "wave.npy": {"A": (240_000, 13), "B": (400_000, 17)}}
TAKE_TIMEOUT = 60    # s a client waits for its request to be taken
REPLY_TIMEOUT = 120  # s it waits for the reply once taken


def gui_path():
    return os.environ.get("ORX_GUI", os.path.join(HERE, "..", "..", "..", "build", "panel", "orx2500_gui"))


def wave_bytes(name, count, step):
    codes = [(i * step) % 4096 for i in range(count)]
    if name.endswith(".npy"):
        from orx2500 import waveform
        _, header, data = waveform.encode(codes, name, None)
        return header + data
    return "".join("%d\n" % c for c in codes).encode()


# ---- the clients -------------------------------------------------------------

class Client:
    """One client process: sends requests of distinct IDs, logs what it was told."""

    def __init__(self, args):
        self.folder = args.work
        self.rng = random.Random(args.seed)
        self.log = open(args.log, "a", buffering=1)
        self.next_id = stress_check.ID_BASE * (2 + args.index)
        self.count = args.requests
        self.deadline = time.monotonic() + args.seconds if args.seconds else None
        self.n = 0

    def more(self):
        return self.n < self.count and (self.deadline is None or time.monotonic() < self.deadline)

    def lines(self):
        """A request's lines: one call, several, or a load between two calls."""
        kind = self.rng.random()
        if kind < 0.5:
            items = [["id", self.take_id()]]
        elif kind < 0.75:
            items = [["id", self.take_id()] for _ in range(self.rng.randint(2, 5))]
        else:
            items = [["id", self.take_id()], ["load", self.rng.choice(sorted(WAVES))], ["id", self.take_id()]]
        return items

    def take_id(self):
        self.next_id += 1
        return self.next_id

    @staticmethod
    def text(items):
        return "".join("Place_MRK2 1 %d\n" % v if k == "id" else "Load %s\n" % v for k, v in items)

    def record(self, items, outcome, why=""):
        self.n += 1
        self.log.write(json.dumps({"n": self.n, "lines": items, "outcome": outcome, "why": why}) + "\n")

    def take_timeout(self):
        """Mostly long; sometimes so short that a busy or restarting server
        misses it, and the request is taken back."""
        return self.rng.uniform(0.02, 0.3) if self.rng.random() < 0.2 else TAKE_TIMEOUT

    def pause(self):
        time.sleep(self.rng.choice((0, 0, 0.001, 0.005, 0.02, 0.05)))


def run_python_client(c, spool=None):
    import warnings
    from orx2500 import Orx2500, Orx2500Error, Orx2500Timeout
    warnings.simplefilter("ignore")
    awg = Orx2500(c.folder, timeout=TAKE_TIMEOUT, reply_timeout=REPLY_TIMEOUT, spool=spool)
    while c.more():
        items = c.lines()
        awg.timeout = c.take_timeout()
        try:
            if len(items) == 1:
                assert awg.place_marker2(1, items[0][1]) == 0
            elif items[1][0] == "load":
                awg.execute(c.text(items))
            else:
                with awg.batch():
                    for _, value in items:
                        awg.place_marker2(1, value)
            c.record(items, "ok")
        except Orx2500Timeout as e:
            c.record(items, "unknown" if e.taken else "not_taken", str(e))
        except Orx2500Error as e:
            c.record(items, "error", str(e))
        c.pause()


def run_cli_client(c):
    while c.more():
        items = c.lines()
        done = subprocess.run([sys.executable, CLI, "-C", c.folder, "-t", str(c.take_timeout()), "--reply-timeout",
                               str(REPLY_TIMEOUT), "-"], input=c.text(items).encode(), capture_output=True)
        err = done.stderr.decode(errors="replace")
        if done.returncode == 0:
            c.record(items, "ok")
        elif done.returncode == 2 and "taken back" in err:
            c.record(items, "not_taken", err)
        elif done.returncode == 2 and "took the request" in err:
            c.record(items, "unknown", err)
        else:
            c.record(items, "exit %d" % done.returncode, err)
        c.pause()


def run_ahead_client(c):
    """Sends a burst of numbered requests through the spool as docs/automation.md
    tells a client without the package, then collects their replies in order."""
    spool = os.path.join(c.folder, "orx_spool")
    stem = "ahead%d-%d" % (os.getpid(), c.rng.randrange(1 << 30))
    number = 0
    while not os.path.isdir(spool):
        time.sleep(0.005)
    while c.more():
        burst = []
        for _ in range(min(c.rng.randint(1, 12), c.count - c.n)):
            number += 1
            name = "%s-%09d" % (stem, number)
            items = c.lines()
            aside = os.path.join(spool, "." + name + ".part")
            fd = os.open(aside, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
            os.write(fd, c.text(items).encode())
            os.close(fd)
            pid = server_pid(c.folder)
            os.rename(aside, os.path.join(spool, name + ".cmd"))
            burst.append((name, items, pid, time.monotonic() + c.take_timeout()))
            if c.rng.random() < 0.3:
                c.pause()
        for name, items, pid, give_up in burst:
            outcome, why = collect(spool, name, pid, give_up, c.folder)
            c.record(items, outcome, why)
        c.pause()


def collect(spool, name, pid_at_send, give_up, folder):
    request = os.path.join(spool, name + ".cmd")
    claimed = os.path.join(spool, "." + name + ".taken")
    reply_path = os.path.join(spool, name + ".reply.json")
    taken_at = None
    while True:
        reply = read_json(reply_path)
        if reply is not None:
            os.remove(reply_path)
            bad = [c for c in reply.get("calls", []) if c.get("status")]
            if reply["result"] == "ok" and not bad and not reply.get("error"):
                return "ok", ""
            return "error", json.dumps(reply.get("error") or bad)
        now = time.monotonic()
        if taken_at is None and not os.path.lexists(request):
            taken_at = now
        if taken_at is None and now > give_up:
            try:
                os.remove(request)
                return "not_taken", "taken back"
            except FileNotFoundError:
                taken_at = now
        if taken_at is not None:
            # Taken: the claim stays beside the reply's place while it runs. Gone
            # without a reply, under another server than the one it was sent to:
            # the server that took it ended before answering.
            if not os.path.lexists(claimed) and read_json(reply_path) is None and server_pid(folder) != pid_at_send:
                return "unknown", "taken; the server ended before replying"
            if now - taken_at > REPLY_TIMEOUT:
                return "unknown", "taken; no reply within %d s" % REPLY_TIMEOUT
        time.sleep(0.002)


def read_json(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None


# ---- the run -----------------------------------------------------------------

class Server:
    """The program in API mode; each start traces into a file of its own."""

    def __init__(self, root, work):
        self.root, self.work, self.runs, self.proc = root, work, [], None

    def start(self):
        trace = os.path.join(self.root, "trace.%02d.jsonl" % len(self.runs))
        self.runs.append(trace)
        env = dict(os.environ, ORX_SIMULATE=CARD, ORX_USB_TRACE=trace, QT_QPA_PLATFORM="offscreen",
                   ORX_SIM_DUMP=os.path.join(self.root, "dump"))
        self.stderr = open(os.path.join(self.root, "server.%02d.err" % (len(self.runs) - 1)), "wb")
        self.proc = subprocess.Popen([gui_path(), "api"], cwd=self.work, env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.stderr.close()

    def stop(self):
        from orx2500 import Orx2500
        Orx2500(self.work, timeout=30).unload()
        code = self.proc.wait(60)
        self.stderr.close()
        return code


def reference(root):
    """The bank blocks a whole load of each version of each file gives, from a
    server of its own."""
    from orx2500 import Orx2500
    folder = os.path.join(root, "reference")
    os.mkdir(folder)
    server = Server(folder, folder)
    server.start()
    names = [(f, v) for f in sorted(WAVES) for v in sorted(WAVES[f])]
    ids = iter(range(stress_check.ID_BASE, 2 * stress_check.ID_BASE))
    text = "".join("Place_MRK2 1 %d\nLoad %s\n" % (next(ids), os.path.join(root, "versions", "%s.%s" % (v, f)))
                   for f, v in names)
    Orx2500(folder, timeout=60).execute(text + "Place_MRK2 1 %d\n" % next(ids))
    server.stop()
    loads = stress_check.reference_loads(server.runs[0])
    versions = {}
    for (f, v), blocks in zip(names, loads):
        versions.setdefault(f, {})[v] = blocks
    return versions


def renamer(work, root, stop, counts):
    """Renames the versions over the waveform files, each in turn, as fast as copies allow."""
    rng = random.Random(1)
    turn = 0
    while not stop.is_set():
        name = sorted(WAVES)[turn % len(WAVES)]
        version = sorted(WAVES[name])[(turn // len(WAVES)) % 2]
        aside = os.path.join(work, ".%s.next" % name)
        shutil.copyfile(os.path.join(root, "versions", "%s.%s" % (version, name)), aside)
        os.replace(aside, os.path.join(work, name))
        counts["renames"] += 1
        turn += 1
        time.sleep(rng.choice((0, 0.001, 0.01)))


def drive(args):
    root = os.path.abspath(args.folder)
    os.makedirs(root, exist_ok=True)
    if os.listdir(root):
        sys.exit("stress_driver: %s is not empty" % root)
    work = os.path.join(root, "work")
    os.makedirs(os.path.join(root, "versions"))
    os.mkdir(work)
    for name, versions in WAVES.items():
        for v, (count, step) in versions.items():
            with open(os.path.join(root, "versions", "%s.%s" % (v, name)), "wb") as f:
                f.write(wave_bytes(name, count, step))
        shutil.copyfile(os.path.join(root, "versions", "A." + name), os.path.join(work, name))
    versions = reference(root)

    rng = random.Random(args.seed)
    server = Server(root, work)
    logs = [os.path.join(root, "client.%02d.jsonl" % i) for i in range(args.clients)]
    clients = []
    # The clients and the server at the same instant.
    for i in range(args.clients):
        clients.append(subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--role", role(i), "--index", str(i),
             "--work", work, "--log", logs[i], "--requests", str(args.requests), "--seconds", str(args.seconds),
             "--seed", str(args.seed * 1000 + i), root]))
    server.start()
    stop = threading.Event()
    counts = {"renames": 0}
    spinner = threading.Thread(target=renamer, args=(work, root, stop, counts))
    spinner.start()

    started = time.monotonic()
    total = None if args.seconds else args.clients * args.requests

    def progress():
        if total:
            done = sum(count_lines(p) for p in logs)
            return done / total
        return (time.monotonic() - started) / args.seconds

    # Kills at random moments spread over the run, each at least a moment after
    # the server's start (so some land in start-up, most while requests run).
    marks = sorted(rng.uniform((k + 0.5) / (args.kills + 1), (k + 1.5) / (args.kills + 1)) * 0.9
                   for k in range(args.kills))
    kills = 0
    while any(c.poll() is None for c in clients):
        if kills < len(marks) and progress() >= marks[kills]:
            if rng.random() < 0.7:  # mostly while a request runs: its claim is there
                wait_for_claim(os.path.join(work, "orx_spool"), 1.0)
            time.sleep(rng.choice((0, 0, 0.001, 0.01)))
            server.kill()
            kills += 1
            time.sleep(rng.choice((0, 0.01, 0.2)))
            server.start()
        time.sleep(0.01)
    stop.set()
    spinner.join()
    end_code = server.stop()
    codes = [c.returncode for c in clients]

    client_logs = {"client %d (%s)" % (i, role(i)): read_lines(p) for i, p in enumerate(logs)}
    faults, figures = stress_check.check(server.runs, client_logs, versions)
    if any(codes):
        faults.append("client exit statuses %s" % codes)
    if end_code != 0:
        faults.append("the last server ended with %d" % end_code)
    figures.update(kills=kills, renames=counts["renames"], seconds=round(time.monotonic() - started, 1),
                   clients=args.clients, seed=args.seed, faults=faults[:50])
    print(json.dumps(figures, indent=1, sort_keys=True))
    return 1 if faults else 0


def wait_for_claim(spool, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if any(n.endswith(".taken") for n in os.listdir(spool)):
                return
        except OSError:
            pass
        time.sleep(0.001)


def count_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except OSError:
        return 0


def read_lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--clients", type=int, default=6)
    parser.add_argument("--requests", type=int, default=0, help="requests per client (0: no limit)")
    parser.add_argument("--seconds", type=float, default=0, help="how long the clients send (0: no limit)")
    parser.add_argument("--kills", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--role", choices=ROLES + ("single",))  # the rest: for a client process
    parser.add_argument("--index", type=int)
    parser.add_argument("--work")
    parser.add_argument("--log")
    args = parser.parse_args()
    if args.role:
        client = Client(args)
        {"py": run_python_client, "cmd": run_cli_client, "ahead": run_ahead_client,
         "single": lambda c: run_python_client(c, spool=False)}[args.role](client)
        return 0
    if not (args.requests or args.seconds):
        parser.error("give --requests or --seconds")
    if not args.requests:
        args.requests = 10 ** 9
    return drive(args)


if __name__ == "__main__":
    sys.exit(main())
