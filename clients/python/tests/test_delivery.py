"""The server under the conditions a lab meets: clients started together with
it, a full disk, a folder it may not write, its folder removed, leftovers of
crashed clients, a card whose USB chip is set wrong, one odd card description,
a copy of the program under another name, --help and --version."""
import json
import os
import shutil
import subprocess
import sys
import threading
import time

import pytest

from conftest import Server, fill_file_system, gui_path
from orx2500 import Orx2500, Orx2500Error, Orx2500ReplyIncomplete
from test_trust import dump_of

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(os.path.dirname(HERE), "orx2500-cmd")


def sim_env(folder, cards=("Orx2500_E_SN253_M8",), dump=None):
    env = dict(os.environ, ORX_SIMULATE=",".join(cards), QT_QPA_PLATFORM="offscreen",
               ORX_SIM_DUMP=dump or os.path.join(str(folder), "dump"))
    env.pop("ORX_USB_TRACE", None)
    return env


def wait_until(what, seconds=30):
    deadline = time.monotonic() + seconds
    while not what():
        assert time.monotonic() < deadline
        time.sleep(0.01)


CLIENT = r"""
import sys
sys.path.insert(0, %r)
from orx2500 import Orx2500
awg = Orx2500(sys.argv[1], timeout=60)
n = int(sys.argv[2])
for i in range(n):
    assert awg.soft_trigger(1) == 0
print(n)
"""


def test_clients_started_with_the_server_lose_nothing(tmp_path):
    # Clients and server at the same instant: the clients find no spool yet,
    # wait for it while the lock is held (or go through the single file
    # without ever replacing another's file); every call reaches the card once.
    env = sim_env(tmp_path)
    code = CLIENT % os.path.dirname(HERE)
    clients = [subprocess.Popen([sys.executable, "-c", code, str(tmp_path), "40"], stdout=subprocess.PIPE)
               for _ in range(3)]
    server = subprocess.Popen([gui_path(), "api"], cwd=tmp_path, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        assert [c.wait(120) for c in clients] == [0, 0, 0]
        assert [int(c.stdout.read()) for c in clients] == [40, 40, 40]
        Orx2500(tmp_path).unload()
        assert server.wait(30) == 0
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    assert json.load(open(tmp_path / "dump" / "dev0.json"))["soft_triggers"] == 120


def test_a_client_that_comes_before_its_server_waits_for_its_spool(tmp_path):
    # Were it to place the single file, the next client's request would follow
    # through the same one reply file and could replace its answer unread.
    called = {}
    client = threading.Thread(target=lambda: called.update(status=Orx2500(tmp_path, timeout=60).soft_trigger(1)))
    client.start()
    server = None
    try:
        for _ in range(100):  # a second for the client to (wrongly) place the file
            assert not (tmp_path / "orx_cmd.txt").exists()
            time.sleep(0.01)
        server = subprocess.Popen([gui_path(), "api"], cwd=tmp_path, env=sim_env(tmp_path),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        client.join(60)
        assert called == {"status": 0}
        assert not (tmp_path / "orx_cmd_reply.json").exists()  # it went through the spool
        Orx2500(tmp_path).unload()
        assert server.wait(30) == 0
    finally:
        client.join(60)
        if server is not None and server.poll() is None:
            server.kill()
            server.wait()
    assert json.load(open(tmp_path / "dump" / "dev0.json"))["soft_triggers"] == 1


def test_a_full_disk_still_says_the_request_ran(tmp_path, small_disk, start_server):
    folder = small_disk
    server = start_server(folder=folder, env={"ORX_SIM_DUMP": str(tmp_path / "dump")})
    awg = Orx2500(folder, timeout=30)
    # Downloads long enough to fill the disk while it runs: the waveform
    # lies outside the small file system.
    wave = tmp_path / "big.txt"  # text: slower to read than .npy, so the run lasts
    wave.write_bytes(b"2047\n" * 8_000_000)
    line = "CreateSingleSegment 1 1 8000000 0 2047 2047 %s 0\n" % wave * 6
    # Sent as a client does, so the test sees the moment it is taken.
    spool = folder / "orx_spool"
    (spool / ".full-1.part").write_text(line)
    os.rename(spool / ".full-1.part", spool / "full-1.cmd")
    wait_until(lambda: not (spool / "full-1.cmd").exists())
    filler = fill_file_system(folder)  # while the downloads run
    wait_until(lambda: (spool / "full-1.reply.json").exists(), 120)
    reply = json.loads((spool / "full-1.reply.json").read_text())
    assert reply["reply_incomplete"] is True and "No space left on device" in reply["reply_error"]
    assert reply["result"] == "ok" and reply["executed"] == 6 and "calls" not in reply
    assert "a short reply says how the run ended" in server.stderr()
    e = Orx2500ReplyIncomplete(reply)  # what the client raises for it
    assert e.result == "ok" and "ran, the full reply could not be written" in str(e)
    os.remove(spool / "full-1.reply.json")
    os.remove(filler)  # room again: served and answered in full, the reserve made anew
    assert awg.state()[0]["open"] is True
    server.stop()


def make_unwritable(folder):
    """Makes `folder` unwritable even for root; returns how to undo it."""
    if subprocess.run(["chattr", "+i", str(folder)], capture_output=True).returncode == 0:
        return lambda: subprocess.run(["chattr", "-i", str(folder)], check=True)
    if subprocess.run(["mount", "--bind", str(folder), str(folder)], capture_output=True).returncode == 0:
        if subprocess.run(["mount", "-o", "remount,ro,bind", str(folder)], capture_output=True).returncode == 0:
            return lambda: subprocess.run(["umount", str(folder)], check=True)
        subprocess.run(["umount", str(folder)])
    pytest.skip("neither chattr +i nor a read-only bind mount works here")


def test_a_folder_the_server_cannot_write_is_refused_and_its_file_runs_once_later(tmp_path):
    (tmp_path / "orx_cmd.txt").write_text("Place_MRK2 1 9\n")
    undo = make_unwritable(tmp_path)
    try:
        dump = str(tmp_path.parent / (tmp_path.name + "-dump"))
        done = subprocess.run([gui_path(), "api"], cwd=tmp_path, env=sim_env(tmp_path, dump=dump),
                              capture_output=True, timeout=60)
        assert done.returncode == 1
        assert b"the working directory cannot be written" in done.stderr
    finally:
        undo()
    assert (tmp_path / "orx_cmd.txt").exists()  # never taken, never run
    server = Server(tmp_path, ["Orx2500_E_SN253_M8"])
    try:
        # The file is taken before it runs; its reply comes after (renamed into place, whole).
        wait_until(lambda: not (tmp_path / "orx_cmd.txt").exists() and (tmp_path / "orx_cmd_reply.json").exists())
        assert json.load(open(tmp_path / "orx_cmd_reply.json"))["file"] == 1
    finally:
        server.stop()
    assert dump_of(server)["marker2_position"] == 9


def test_a_server_whose_folder_is_removed_ends(tmp_path):
    folder = tmp_path / "served"
    folder.mkdir()
    dump = tmp_path / "dump"
    env = sim_env(folder, dump=str(dump))
    server = subprocess.Popen([gui_path(), "api"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    wait_until(lambda: (folder / "orx_spool").is_dir() and (folder / "Orx_CMD_Running.txt").exists())
    Orx2500(folder).place_marker2(1, 4)
    shutil.rmtree(folder)
    assert server.wait(30) == 0
    assert b"was removed; the server closes the cards and ends" in server.stderr.read()
    assert os.listdir(dump)  # the cards were closed and dumped, as at unload_api
    # A server started in the folder made anew serves it.
    folder.mkdir()
    again = Server(folder, ["Orx2500_E_SN253_M8"])
    assert Orx2500(folder).place_marker2(1, 5) == 0
    again.stop()


def test_a_server_serves_among_100000_leftovers_of_crashed_clients(start_server):
    # What they cost is measured in bench/README.md; here: nothing is lost or
    # taken among them, and none of them is touched before its time.
    server = start_server()
    spool = os.path.join(server.folder, "orx_spool")
    for i in range(100_000):
        os.close(os.open(os.path.join(spool, ".crashed-%06d.part" % i), os.O_CREAT | os.O_WRONLY, 0o644))
    awg = Orx2500(server.folder, timeout=30)
    for _ in range(20):
        awg.soft_trigger(1)
    assert len(os.listdir(spool)) == 100_000
    server.stop()
    assert dump_of(server)["soft_triggers"] == 20


def test_one_odd_card_description_does_not_stop_serving(start_server):
    server = start_server(("Orx2500_E_SN253_M8", "Orx2500_E_SN32X_M8"))
    reply = Orx2500(server.folder).send("")  # the first reply carries the note
    assert "card detection at start stopped" in server.stderr()
    assert reply["notes"][0]["line"] == 0 and "32X" in reply["notes"][0]["message"]
    awg = Orx2500(server.folder)
    assert awg.place_marker2(1, 3) == 0


def test_a_card_whose_chip_is_set_wrong_is_said_to_the_client(tmp_path):
    emulator = os.path.join(os.path.dirname(os.path.dirname(gui_path())), "tests", "orx_usb_emulator")
    if not os.access(emulator, os.X_OK):
        pytest.skip("orx_usb_emulator is not built (umockdev missing)")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("ORX_SIMULATE", None)
    # In a sanitizer build umockdev's preload library comes before ASan's
    # runtime, which ASan refuses unless told the order is meant.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    proc = subprocess.Popen([emulator, "--port-a", "uart", "--cbus", "8=TRISTATE", "Orx2500_E_SN322_M8", "--",
                             gui_path(), "api"], cwd=tmp_path, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: (tmp_path / "orx_spool").is_dir() and (tmp_path / "Orx_CMD_Running.txt").exists(), 60)
        awg = Orx2500(tmp_path, timeout=30)
        with pytest.raises(Orx2500Error, match="USB chip EEPROM settings are wrong, so nothing reached it"):
            awg.initialize(1)
        card = awg.state()[0]
        assert any("USB chip EEPROM settings wrong" in p for p in card["problems"])
        done = subprocess.run([sys.executable, CLI, "-C", str(tmp_path), "-"], input=b"Run 1 1\n",
                              capture_output=True, timeout=60)
        assert done.returncode == 1
        assert b"warning: card 1: USB chip EEPROM settings wrong" in done.stderr
        awg.unload()
        assert proc.wait(60) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_a_copy_under_another_name_says_why_it_serves_nothing(tmp_path):
    copy = tmp_path / "awg"
    shutil.copy(gui_path(), copy)
    work = tmp_path / "work"
    work.mkdir()
    proc = subprocess.Popen([str(copy), "api"], cwd=work, env=sim_env(work), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        err = b""
        os.set_blocking(proc.stderr.fileno(), False)
        while b"does not contain" not in err and time.monotonic() < deadline:
            err += proc.stderr.read() or b""
            time.sleep(0.05)
        assert b'no card is detected because the program\'s name "awg" does not contain "orx2500"' in err
        assert not (work / "orx_spool").exists() and not (work / "orx_cmd.lock").exists()
    finally:
        proc.kill()
        proc.wait()


@pytest.mark.parametrize("argument,expected", [("--help", b"Usage: orx2500_gui"), ("--version", b"orx2500_gui 0.")])
def test_help_and_version_start_nothing(tmp_path, argument, expected):
    done = subprocess.run([gui_path(), argument], cwd=tmp_path, env=sim_env(tmp_path), capture_output=True,
                          timeout=30)
    assert done.returncode == 0 and done.stdout.startswith(expected)
    assert os.listdir(tmp_path) == []
