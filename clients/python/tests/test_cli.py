"""orx2500-cmd: drops the file, prints the reply, tells by its exit status."""
import json
import os
import subprocess
import sys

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
