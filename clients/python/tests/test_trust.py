"""What a lab with several scripts relies on, against the real program on
simulated cards: nothing lost, nothing followed, nothing half-taken, no
"ok" for what did not happen, stops and starts that leave the cards ready."""
import json
import multiprocessing
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import HERE
from orx2500 import Orx2500, Orx2500Error, Orx2500Timeout, Orx2500Warning

TOOL = os.path.join(os.path.dirname(HERE), "orx2500-cmd")
TWO_CARDS = ("Orx2500_E_SN253_M8", "Orx2500_E_SN251_M8")


def dump_of(server, card=1):
    with open(os.path.join(server.dump, "dev%d.json" % (card - 1))) as f:
        return json.load(f)


def _triggers(folder, calls, results):
    client = Orx2500(folder, timeout=60)
    ok = 0
    for _ in range(calls):
        ok += client.soft_trigger(1) == 0
    results.put(ok)


SHELL_CLIENT = r'''
set -e
cd "$1"
for i in $(seq 1 "$2"); do
  name="sh-$$-$i"
  printf 'SoftTrigger 1\n' > "orx_spool/.$name.part"
  mv "orx_spool/.$name.part" "orx_spool/$name.cmd"
  until [ -e "orx_spool/$name.reply.json" ]; do sleep 0.005; done
  grep -q '"status": 0' "orx_spool/$name.reply.json"
  rm -f "orx_spool/$name.reply.json"
done
'''


def test_many_clients_at_once_lose_nothing(start_server):
    server = start_server()
    Orx2500(server.folder).run(1, trigger=False)  # armed: every soft trigger counts
    results = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=_triggers, args=(server.folder, 300, results)) for _ in range(4)]
    shells = [subprocess.Popen(["sh", "-c", SHELL_CLIENT, "sh", server.folder, "50"]) for _ in range(2)]
    for p in procs:
        p.start()
    for p in procs:
        p.join(600)
    assert [s.wait(600) for s in shells] == [0, 0]
    assert sorted(results.get() for _ in procs) == [300] * 4
    server.stop()
    assert dump_of(server)["soft_triggers"] == 4 * 300 + 2 * 50
    # Every reply collected: nothing left in the spool.
    assert os.listdir(os.path.join(server.folder, "orx_spool")) == []


def test_threads_and_objects_in_one_process_keep_their_own_samples(start_server):
    server = start_server(TWO_CARDS)
    a, b = Orx2500(server.folder), Orx2500(server.folder)
    errors = []

    def load(client, card, value):
        try:
            for _ in range(5):
                client.download(card, [value] * 64)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=load, args=(a, 1, 100)), threading.Thread(target=load, args=(b, 2, 200))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    server.stop()
    for card, value in ((1, 100), (2, 200)):
        with open(os.path.join(server.dump, "dev%d_ch1.u16" % (card - 1)), "rb") as f:
            data = f.read()
        codes = {int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)}
        assert value in codes and (300 - value) not in codes


@pytest.mark.parametrize("plant", ["symlink", "fifo", "directory", "devzero"])
def test_planted_entries_are_refused_and_the_next_file_served(start_server, tmp_path, plant):
    secret = tmp_path / "secret.txt"
    secret.write_text("Run 1 1\n")
    folder = tmp_path / "srv"
    folder.mkdir()
    server = start_server(folder=folder)
    target = folder / "orx_cmd.txt"
    if plant == "symlink":
        os.symlink(secret, target)
    elif plant == "devzero":
        os.symlink("/dev/zero", target)
    elif plant == "fifo":
        os.mkfifo(target)
    else:
        target.mkdir()
    # The reply to the planted entry, then a real file served.
    reply_path = folder / "orx_cmd_reply.json"
    deadline = time.monotonic() + 30
    while (os.path.lexists(target) or not reply_path.exists()) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not os.path.lexists(target)
    reply = json.loads(reply_path.read_text())
    assert reply["result"] == "error" and "refused" in reply["error"]["message"]
    assert secret.read_text() == "Run 1 1\n"
    started = time.monotonic()
    assert Orx2500(folder, spool=False).stop(1) == 0
    assert time.monotonic() - started < 5
    assert not dump_of_running(folder)


def dump_of_running(folder):
    """Whether card 1 plays, from the server's reply (nothing planted started it)."""
    return Orx2500(folder).state()[0]["running"]


def test_a_reply_link_is_replaced_not_written_through(start_server, tmp_path):
    elsewhere = tmp_path / "elsewhere.json"
    elsewhere.write_text("keep")
    folder = tmp_path / "srv"
    folder.mkdir()
    start_server(folder=folder)
    os.symlink(elsewhere, folder / "orx_cmd_reply.json")
    Orx2500(folder, spool=False).stop(1)
    assert elsewhere.read_text() == "keep"
    assert not os.path.islink(folder / "orx_cmd_reply.json")


def test_a_slow_in_place_writer_is_never_taken_half_written(start_server):
    server = start_server()
    path = os.path.join(server.folder, "orx_cmd.txt")
    with open(path, "w") as f:
        f.write("Place_MRK2 1 11\n")
        f.flush()
        time.sleep(0.6)  # two safety looks pass while the file is open
        assert os.path.exists(path)
        f.write("Place_MRK2 1 22\n")
    deadline = time.monotonic() + 10
    while os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not os.path.exists(path)
    server.stop()
    # Both lines ran: taken half-written, only the first would have.
    assert dump_of(server)["marker2_position"] == 22


@pytest.mark.parametrize("how", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL])
def test_after_any_stop_the_next_start_initializes_the_cards(start_server, tmp_path, how):
    first = start_server(folder=tmp_path)
    Orx2500(tmp_path).set_clock(1, 1.0e9)
    first.proc.send_signal(how)
    code = first.wait(60)
    if how != signal.SIGKILL:
        assert code == 0
        assert not os.path.exists(tmp_path / "Orx_CMD_Running.txt")
        assert dump_of(first)["dac_rate_hz"] == pytest.approx(1.0e9)
    else:
        assert os.path.exists(tmp_path / "Orx_CMD_Running.txt")
    second = start_server(folder=tmp_path)
    cards = Orx2500(tmp_path).state()
    assert cards[0]["open"] is True
    assert cards[0]["clock_hz"] == pytest.approx(2.0e9)  # initialized at its starting clock
    if how == signal.SIGKILL:
        assert "did not stop cleanly" in second.stderr()


def test_calls_that_reach_no_card_raise_and_the_reply_stays_truthful(start_server):
    server = start_server(TWO_CARDS)
    awg = Orx2500(server.folder)
    with pytest.raises(Orx2500Error, match="card 3 is not open; nothing reached a card"):
        awg.run(3)
    with pytest.raises(Orx2500Error, match="card 3 is not open"):
        awg.set_clock(3, 2.0e9)
    awg.power_down()
    with pytest.raises(Orx2500Error, match="card 1 is powered down"):
        awg.set_clock(1, 1.0e9)
    card = awg.state()[0]
    assert card["powered"] is False and card["clock_hz"] == pytest.approx(2.0e9)
    lenient = Orx2500(server.folder, check=False)
    with pytest.warns(Orx2500Warning, match="powered down"):
        assert lenient.run(1) == 0
    awg.initialize(1)
    assert awg.state()[0]["powered"] is True


def test_open_of_an_open_card_is_no_error_and_notes_are_warnings(awg):
    assert awg.open(1) == 0
    with pytest.warns(Orx2500Warning, match="words after it are ignored"):
        awg.execute("PWR_DWN 3")
    with pytest.raises(Orx2500Error, match="unknown keyword"):
        awg.execute("Strat 1")
    with pytest.raises(Orx2500Error, match="not found; nothing done"):
        awg.execute("Load no_such_wave.txt")


def test_a_request_no_server_takes_is_taken_back(tmp_path):
    os.mkdir(tmp_path / "orx_spool")
    client = Orx2500(tmp_path, timeout=0.3)
    with pytest.raises(Orx2500Timeout) as e:
        client.stop(1)
    assert e.value.taken is False and e.value.server_alive is False
    assert os.listdir(tmp_path / "orx_spool") == []


def run_tool(args, stdin=b""):
    return subprocess.run([sys.executable, TOOL] + args, input=stdin, capture_output=True, timeout=120)


@pytest.mark.parametrize("lines,code", [
    (b"Stop 1\n", 0),
    (b"Strat 1\n", 1),         # unknown keyword: did nothing
    (b"Open 7\n", 1),          # status 101
    (b"Load gone.txt\n", 1),   # missing file: did nothing
    (b"Run 3\n", 1),           # no such card: nothing reached it
    (b"Open x\n", 1),          # an error
    # fewer lines than asked: done, with a note that names the file
    (b"CreateSingleSegment 1 1 32 0 2047 2047 nothing_here.txt 1\n", 0),
])
def test_the_tool_exits_0_only_when_everything_was_done(start_server, lines, code):
    server = start_server(TWO_CARDS)
    with open(os.path.join(server.folder, "nothing_here.txt"), "w") as f:
        f.write("".join("%d\n" % i for i in range(16)))
    done = run_tool(["-C", server.folder, "-"], stdin=lines)
    assert done.returncode == code, done.stderr
    assert json.loads(done.stdout)["calls"] is not None


def test_the_tool_usage_version_and_closed_pipe(start_server, tmp_path):
    assert run_tool(["--bogus"]).returncode == 64
    assert run_tool(["-C", str(tmp_path), str(tmp_path / "none.txt")]).returncode == 64
    version = run_tool(["--version"])
    assert version.returncode == 0 and version.stdout.startswith(b"orx2500-cmd ")
    no_server = run_tool(["-C", str(tmp_path), "-t", "0.2", "-"], stdin=b"Stop 1\n")
    assert no_server.returncode == 2 and str(tmp_path) in no_server.stderr.decode()
    server = start_server()
    closed = subprocess.run("%s %s -C %s - | head -c 1" % (sys.executable, TOOL, server.folder), shell=True,
                            input=b"Stop 1\n" * 3000, capture_output=True, timeout=120)
    assert b"Traceback" not in closed.stderr


def test_a_request_taken_by_a_server_that_then_dies_says_so(tmp_path):
    spool = tmp_path / "orx_spool"
    spool.mkdir()

    def claim():  # what a server does when it takes a request, and then no more
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            for name in os.listdir(spool):
                if name.endswith(".cmd"):
                    os.rename(spool / name, spool / ("." + name + ".taken"))
                    return
            time.sleep(0.005)

    claimer = threading.Thread(target=claim)
    claimer.start()
    with pytest.raises(Orx2500Timeout) as e:
        Orx2500(tmp_path, timeout=30, reply_timeout=300).stop(1)
    claimer.join()
    assert e.value.taken is True and e.value.server_alive is False
    assert "ended before replying" in str(e.value)


def test_ctrl_c_takes_back_a_request_no_server_took(tmp_path):
    spool = tmp_path / "orx_spool"
    spool.mkdir()
    tool = subprocess.Popen([sys.executable, TOOL, "-C", str(tmp_path), "-t", "60", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    tool.stdin.write(b"Run 1 1\n")
    tool.stdin.close()
    deadline = time.monotonic() + 30
    while not any(n.endswith(".cmd") for n in os.listdir(spool)) and time.monotonic() < deadline:
        time.sleep(0.01)
    tool.send_signal(signal.SIGINT)
    assert tool.wait(30) == 128 + signal.SIGINT
    assert b"taken back" in tool.stderr.read()
    assert os.listdir(spool) == []


def test_a_request_a_stopped_server_did_not_take_never_runs(start_server):
    server = start_server()
    os.kill(server.pid, signal.SIGSTOP)
    try:
        with pytest.raises(Orx2500Timeout) as e:
            Orx2500(server.folder, timeout=0.5).place_marker2(1, 99)
    finally:
        os.kill(server.pid, signal.SIGCONT)
    assert e.value.taken is False and e.value.server_alive is True
    assert os.listdir(os.path.join(server.folder, "orx_spool")) == []
    Orx2500(server.folder).state()  # everything before it has been served
    server.stop()
    assert dump_of(server)["marker2_position"] != 99


KILLED_CLIENT = r"""
import json, sys
sys.path.insert(0, %r)
from orx2500 import Orx2500, Orx2500Timeout
try:
    Orx2500(sys.argv[1], timeout=30, reply_timeout=60).execute("Load long.txt\n" * 4)
    print(json.dumps("ok"))
except Orx2500Timeout as e:
    print(json.dumps([e.taken, e.server_alive, str(e)]))
"""


def test_a_request_whose_server_is_killed_and_started_again_at_once_is_told_so(start_server):
    # The client does not see the moment between the two servers (it is
    # stopped meanwhile): only the claim that is gone tells it that the server
    # which took its request will never answer it.
    server = start_server()
    with open(os.path.join(server.folder, "long.txt"), "wb") as f:
        f.write(b"2047\n" * 8_000_000)
    client = subprocess.Popen([sys.executable, "-c", KILLED_CLIENT % os.path.dirname(HERE), server.folder],
                              stdout=subprocess.PIPE)
    spool = os.path.join(server.folder, "orx_spool")
    deadline = time.monotonic() + 60
    while not any(n.endswith(".taken") for n in os.listdir(spool)):  # taken, and running
        assert time.monotonic() < deadline and client.poll() is None
        time.sleep(0.002)
    client.send_signal(signal.SIGSTOP)
    os.kill(server.pid, signal.SIGKILL)
    server.wait()
    start_server(folder=server.folder)  # its start removes the killed run's claim
    client.send_signal(signal.SIGCONT)
    taken, alive, message = json.loads(client.communicate(timeout=120)[0])
    assert taken is True and alive is False, message
    assert "ended before replying" in message and "its claim was removed by a server started after it" in message
    assert not any(n.endswith(".taken") for n in os.listdir(spool))


def test_a_request_sent_to_one_server_and_taken_by_the_next_is_answered(start_server):
    # While the next server runs it, its claim tells the client it is not lost.
    server = start_server()
    with open(os.path.join(server.folder, "long.txt"), "wb") as f:
        f.write(b"2047\n" * 8_000_000)
    os.kill(server.pid, signal.SIGSTOP)  # alive, holding the lock, taking nothing
    client = subprocess.Popen([sys.executable, "-c", KILLED_CLIENT % os.path.dirname(HERE), server.folder],
                              stdout=subprocess.PIPE)
    spool = os.path.join(server.folder, "orx_spool")
    deadline = time.monotonic() + 60
    while not any(n.endswith(".cmd") for n in os.listdir(spool)):
        assert time.monotonic() < deadline and client.poll() is None
        time.sleep(0.002)
    os.kill(server.pid, signal.SIGKILL)
    server.wait()
    start_server(folder=server.folder)
    assert json.loads(client.communicate(timeout=120)[0]) == "ok"


SINGLE_FILE_CLIENT = r"""
import json, sys
sys.path.insert(0, %r)
from orx2500 import client
from orx2500 import Orx2500, Orx2500Timeout
asked = []
server_pid = client.server_pid
def asking(workdir):  # the third question comes after the client has seen its file taken
    asked.append(workdir)
    if len(asked) == 3:
        open(sys.argv[2], "a").close()
    return server_pid(workdir)
client.server_pid = asking
try:
    Orx2500(sys.argv[1], timeout=30, reply_timeout=60, spool=False).execute("Load long.txt\n" * 200)
    print(json.dumps("ok"))
except Orx2500Timeout as e:
    print(json.dumps([e.taken, e.server_alive, str(e)]))
"""


def test_a_single_file_whose_server_is_killed_and_started_again_is_told_so(start_server, tmp_path):
    server = start_server()
    with open(os.path.join(server.folder, "long.txt"), "wb") as f:
        f.write(b"2047\n" * 8_000_000)
    seen = tmp_path / "seen-taken"
    client = subprocess.Popen([sys.executable, "-c", SINGLE_FILE_CLIENT % os.path.dirname(HERE), server.folder,
                               str(seen)], stdout=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not seen.exists():
        assert time.monotonic() < deadline and client.poll() is None
        time.sleep(0.002)
    client.send_signal(signal.SIGSTOP)
    os.kill(server.pid, signal.SIGKILL)
    server.wait()
    start_server(folder=server.folder)
    client.send_signal(signal.SIGCONT)
    taken, alive, message = json.loads(client.communicate(timeout=120)[0])
    assert taken is True and alive is False, message
    assert "took orx_cmd.txt but ended before replying" in message
