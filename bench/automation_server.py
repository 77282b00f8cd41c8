#!/usr/bin/env python3
"""The automation server at rest and under a stream of command files.

Starts the real program in API mode on one simulated card in a scratch folder
and measures, in this order:

  idle     CPU time the server spends doing nothing for 10 s: clock ticks of
           utime + stime from /proc/PID/stat, the run time of all its threads
           from /proc/PID/task/*/schedstat (nanoseconds), and its wake-ups
           (context switches of all threads)
  pickup   200 one-line command files, each written aside and renamed into
           place while the server is idle (a random pause of 5 to 15 ms
           before each): the time from the rename to the file's deletion, as
           median, 90th percentile and maximum; seen once through inotify by
           this script (which adds its own wake-up, and waits for a CPU while
           the server carries on with the file), and once by asking the file
           system in a loop until the file is gone (200 more files)
  rate     one-line command files pushed back to back for 3 s, each renamed
           into place as soon as the previous one has been taken: files per
           second
  client   200 round trips of a one-line command file through the Python
           client (clients/python, Orx2500.place_marker2): from the call to the
           reply read and checked, as median, 90th percentile and maximum

Usage: bench/automation_server.py [--gui PATH] [--idle-seconds S]
                                  [--files N] [--rate-seconds S] [--client-files N]
Standard library only; Linux (inotify through ctypes, /proc).
"""
import argparse
import ctypes
import os
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from verdict import claim

COMMAND_FILE = "orx_cmd.txt"
IN_DELETE = 0x00000200
IN_NONBLOCK = os.O_NONBLOCK
IN_CLOEXEC = os.O_CLOEXEC


class DeletionWatch:
    """inotify on a folder, reporting deletions of one file name."""

    def __init__(self, folder, name):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_DELETE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.name = os.fsencode(name)
        self.poller = select.poll()
        self.poller.register(self.fd, select.POLLIN)

    def drain(self):
        """True when a deletion of the name was among the pending events."""
        seen = False
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return seen
            at = 0
            while at < len(data):
                _wd, mask, _cookie, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16: at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if mask & IN_DELETE and name == self.name:
                    seen = True

    def wait(self, timeout_s, alive):
        """Waits for the deletion; False on timeout or when alive() turns false."""
        deadline = time.monotonic() + timeout_s
        while True:
            if self.drain():
                return True
            left = deadline - time.monotonic()
            if left <= 0 or not alive():
                return False
            self.poller.poll(min(left, 0.5) * 1000)


def cpu_figures(pid):
    """(ticks, run ns, context switches) of the whole process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    run_ns = 0
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                run_ns += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return ticks, run_ns, switches


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[k]


class Server:
    def __init__(self, gui, folder):
        self.folder = folder
        env = dict(os.environ, ORX_SIMULATE="Orx2500_E_SN322_M8", QT_QPA_PLATFORM="offscreen")
        env.pop("ORX_USB_TRACE", None)
        env.pop("ORX_SIM_DUMP", None)
        self.err = open(os.path.join(folder, "stderr.txt"), "wb")
        self.proc = subprocess.Popen([gui, "api"], cwd=folder, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.err)
        self.watch = DeletionWatch(folder, COMMAND_FILE)
        self.aside = os.path.join(folder, "cmd.tmp")
        self.target = os.path.join(folder, COMMAND_FILE)

    def alive(self):
        return self.proc.poll() is None

    def drop(self, text):
        """Writes the file aside and renames it into place; returns the rename's time."""
        with open(self.aside, "w") as f:
            f.write(text)
        self.watch.drain()
        t0 = time.perf_counter_ns()
        os.rename(self.aside, self.target)
        return t0

    def send(self, text, timeout_s=30, spin=False):
        """Drops a file and waits until it is taken; the ns from rename to deletion."""
        t0 = self.drop(text)
        if spin:
            # Asks the file system until the file is gone: the deletion as it
            # happens, without this script's own wake-up.
            while os.path.exists(self.target):
                if time.perf_counter_ns() - t0 > timeout_s * 1e9:
                    sys.exit(f"automation_server: file not taken within {timeout_s} s: {text!r}")
            return time.perf_counter_ns() - t0
        if not self.watch.wait(timeout_s, self.alive):
            sys.exit(f"automation_server: file not taken within {timeout_s} s: {text!r}")
        return time.perf_counter_ns() - t0

    def stop(self):
        if self.alive():
            self.drop("unload_api\n")
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.err.close()


def round_trips(folder, files):
    """Round trips through the Python client; False when the client is not there."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "python"))
    try:
        from orx2500 import Orx2500, Orx2500Timeout
    except ImportError:
        return False
    client = Orx2500(folder, timeout=30, reply_timeout=2)
    try:
        client.state()
    except Orx2500Timeout:
        print("client: this server writes no reply")
        return True
    times = []
    for i in range(files):
        time.sleep(random.uniform(0.005, 0.015))
        t0 = time.perf_counter_ns()
        client.place_marker2(1, i % 1000)
        times.append((time.perf_counter_ns() - t0) / 1e6)
    print(f"client round trip over {files} files (ms): median {statistics.median(times):.3f}, "
          f"90th percentile {percentile(times, 90):.3f}, max {max(times):.3f}")
    claim("Python client round trip of a one-line file, median", statistics.median(times), "below", 5, "ms")
    return True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gui", default=os.path.join(here, "..", "build", "panel", "orx2500_gui"))
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--rate-seconds", type=float, default=3.0)
    parser.add_argument("--client-files", type=int, default=200)
    args = parser.parse_args()
    gui = os.path.abspath(args.gui)
    if not os.access(gui, os.X_OK):
        sys.exit(f"automation_server: no program at {gui} (build the default preset first)")

    folder = tempfile.mkdtemp(prefix="orx_server_bench.")
    server = Server(gui, folder)
    try:
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"program: {gui}")
        print(f"machine: {os.cpu_count()} cores, load average {load}, "
              f"{time.strftime('%Y-%m-%d', time.gmtime())}")
        # Start-up (board detection) is over once a first file is taken.
        server.send("Open 1\nInitialize 1\n", timeout_s=60)

        time.sleep(1.0)
        hz = os.sysconf("SC_CLK_TCK")
        ticks0, ns0, sw0 = cpu_figures(server.proc.pid)
        w0 = time.monotonic()
        time.sleep(args.idle_seconds)
        ticks1, ns1, sw1 = cpu_figures(server.proc.pid)
        wall = time.monotonic() - w0
        print(f"idle over {wall:.1f} s: {ticks1 - ticks0} ticks ({100.0 * (ticks1 - ticks0) / hz / wall:.2f} % "
              f"of a core by ticks), run time {(ns1 - ns0) / 1e6:.2f} ms "
              f"({100.0 * (ns1 - ns0) / 1e9 / wall:.3f} % of a core), "
              f"{(sw1 - sw0) / wall:.0f} wake-ups/s")
        claim("idle CPU, run time of all threads", 100.0 * (ns1 - ns0) / 1e9 / wall, "below", 0.2, "% of a core")

        random.seed(17)
        latencies = []
        if args.files <= 0:
            return
        for i in range(args.files):
            time.sleep(random.uniform(0.005, 0.015))
            latencies.append(server.send(f"Place_MRK2 1 {i % 1000}\n") / 1e6)
        print(f"pick-up over {len(latencies)} files (ms): median {statistics.median(latencies):.3f}, "
              f"90th percentile {percentile(latencies, 90):.3f}, max {max(latencies):.3f}")
        claim("pick-up through inotify, median", statistics.median(latencies), "below", 0.5, "ms")
        claim("pick-up through inotify, 90th percentile", percentile(latencies, 90), "below", 2, "ms")
        latencies = []
        for i in range(args.files):
            time.sleep(random.uniform(0.005, 0.015))
            latencies.append(server.send(f"Place_MRK2 1 {i % 1000}\n", spin=True) / 1e6)
        print(f"pick-up seen by a polling client (ms): median {statistics.median(latencies):.3f}, "
              f"90th percentile {percentile(latencies, 90):.3f}, max {max(latencies):.3f}")

        count = 0
        t0 = time.perf_counter()
        while time.perf_counter() - t0 < args.rate_seconds:
            server.send(f"Place_MRK2 1 {count % 1000}\n")
            count += 1
        elapsed = time.perf_counter() - t0
        print(f"back to back: {count} one-line files in {elapsed:.2f} s, {count / elapsed:.0f} files/s")
        claim("one-line files back to back", count / elapsed, "at least", 1000, "files/s")

        if args.client_files > 0 and not round_trips(folder, args.client_files):
            print("client: no Python client found (clients/python)")
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
