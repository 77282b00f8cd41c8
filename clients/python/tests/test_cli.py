"""orx2500-cmd: drops the file, prints the reply, tells by its exit status."""
import json
import os
import subprocess
import sys

import pytest

from conftest import fill_file_system
from orx2500 import Orx2500

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), "orx2500-cmd")


def run_tool(args, stdin=b""):
    return subprocess.run([sys.executable, TOOL] + args, input=stdin, capture_output=True, timeout=120)


def test_a_file_that_runs_exits_0_and_prints_the_reply(start_server, tmp_path):
    server = start_server()
    commands = tmp_path / "commands.txt"
    commands.write_text("SetClkRate 1 2.0e9\nStop 1\n")
    done = run_tool(["-C", server.folder, str(commands)])
    assert done.returncode == 0, done.stderr
    reply = json.loads(done.stdout)
    assert reply["result"] == "ok"
    assert [c["call"] for c in reply["calls"]] == ["Orx2500_SetClkRate", "Orx2500_Stop"]


def test_an_error_exits_1_naming_the_line(start_server):
    server = start_server()
    done = run_tool(["-C", server.folder, "-"], stdin=b"Stop 1\nOpen x\n")
    assert done.returncode == 1
    assert json.loads(done.stdout)["error"]["line"] == 2
    assert 'line 2: "x" is an invalid integer' in done.stderr.decode()


def test_no_server_exits_2(tmp_path):
    done = run_tool(["-C", str(tmp_path), "-t", "0.2", "-"], stdin=b"Stop 1\n")
    assert done.returncode == 2
    assert "no automation server took orx_cmd.txt" in done.stderr.decode()
    assert done.stdout == b""
    assert os.listdir(tmp_path) == []


def test_unload_exits_0(start_server):
    server = start_server()
    done = run_tool(["-C", server.folder, "-"], stdin=b"unload_api\n")
    assert done.returncode == 0
    assert json.loads(done.stdout)["result"] == "unload"
    assert server.wait() == 0


def test_cards_lists_what_the_server_sees_and_changes_nothing(start_server):
    server = start_server(cards=("Orx2500_E_SN253_M8", "Orx2500_E_SN322_M8"))
    set_up = run_tool(["-C", server.folder, "-"], stdin=b"SetClkRate 1 1.0e9\nRun 1 1\n")
    assert set_up.returncode == 0, set_up.stderr
    client = Orx2500(server.folder)
    before = client.state()
    done = run_tool(["-C", server.folder, "--cards"])
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().splitlines()
    assert lines[0].startswith("card 1: Orx2500_E_SN253_M8 (Orx2500, serial 253): open, running, clock 1 GHz")
    assert lines[1].startswith("card 2: Orx2500_E_SN322_M8 (Orx2500, serial 322): ")
    assert len(lines) == 2
    assert client.state() == before


@pytest.mark.parametrize("args, cards, status, message", [
    (["--cards"], (), 1, "sees no Orx card"),
    (["--cards", "-"], ("Orx2500_E_SN253_M8",), 64, "give a command file (or -), or --cards"),
    ([], ("Orx2500_E_SN253_M8",), 64, "give a command file (or -), or --cards"),
])
def test_cards_without_a_card_or_with_a_file_fails(start_server, args, cards, status, message):
    server = start_server(cards=cards)
    done = run_tool(["-C", server.folder] + args)
    assert done.returncode == status
    assert message in done.stderr.decode()


def test_cards_without_a_server_exits_2(tmp_path):
    done = run_tool(["-C", str(tmp_path), "-t", "0.2", "--cards"])
    assert done.returncode == 2
    assert done.stdout == b""


def test_a_reply_a_full_disk_cuts_short_exits_3(tmp_path, small_disk, start_server):
    folder = small_disk
    server = start_server(folder=folder, env={"ORX_SIM_DUMP": str(tmp_path / "dump")})
    commands = tmp_path / "commands.txt"  # outside the small file system
    commands.write_text("SoftTrigger 1\n" * 200)  # a page of request, a reply of many pages
    filler = fill_file_system(folder, leave=4096)  # room for the request, not for the reply
    room = os.statvfs(str(folder))
    assert room.f_bavail * room.f_frsize == 4096
    done = run_tool(["-C", str(folder), str(commands)])
    assert done.returncode == 3, done.stderr
    said = done.stderr.decode()
    assert said.startswith("orx2500-cmd: ran, the full reply could not be written (")
    assert "No space left on device" in said and said.rstrip().endswith("the run ended 'ok'")
    reply = json.loads(done.stdout)
    assert reply["reply_incomplete"] is True and reply["executed"] == 200
    os.remove(filler)
    server.stop()
    with open(tmp_path / "dump" / "dev0.json") as f:
        assert json.load(f)["soft_triggers"] == 200
