"""What the server itself promises a client: one server per folder, and a
command file that cannot be deleted runs once."""
import json
import os
import pwd
import subprocess
import time

import pytest

from conftest import gui_path
from orx2500 import Orx2500


def test_a_second_server_in_the_folder_ends_naming_the_first(start_server):
    first = start_server()
    env = dict(os.environ, ORX_SIMULATE="Orx2500_E_SN253_M8", QT_QPA_PLATFORM="offscreen")
    second = subprocess.run([gui_path(), "api"], cwd=first.folder, env=env, capture_output=True,
                            timeout=60)
    assert second.returncode != 0
    assert ("another automation server (process %d)" % first.pid) in second.stderr.decode()
    # The first one goes on serving, its indicator file untouched.
    assert os.path.exists(os.path.join(first.folder, "Orx_CMD_Running.txt"))
    assert Orx2500(first.folder).state()[0]["open"] is True


def reachable_by_others(path):
    while path != os.path.dirname(path):
        if not os.stat(path).st_mode & 0o001:
            return False
        path = os.path.dirname(path)
    return True


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run the server as another user")
def test_an_undeletable_command_file_runs_once(tmp_path, start_server):
    program = os.path.realpath(gui_path())
    if not reachable_by_others(program):
        pytest.skip("the program cannot be run by another user from where it is")
    # A sticky folder: the server, running as nobody, may add its own files
    # there but cannot delete the command files root drops.
    os.chmod(tmp_path, 0o755)
    folder = tmp_path / "shared"
    folder.mkdir()
    os.chmod(folder, 0o1777)
    nobody = pwd.getpwnam("nobody")
    server = start_server(folder=folder, program=program, user=(nobody.pw_uid, nobody.pw_gid))
    client = Orx2500(folder, timeout=10, spool=False)
    first = client.send("Place_MRK2 1 5\n")
    assert first["left_in_place"] is True and first["result"] == "ok"
    assert first["calls"][0]["call"] == "Orx2500_Place_MRK2"
    # Answered, the client removes its own file, so the next one can come.
    assert not (folder / "orx_cmd.txt").exists()
    # A file nobody removes runs once: the server claimed it (a reply saying
    # "running") before its first line ran, and passes over it from then on,
    # also after a restart.
    (folder / "orx_cmd.txt").write_text("Place_MRK2 1 6\n")
    reply_path = folder / "orx_cmd_reply.json"
    deadline = time.monotonic() + 30
    while True:
        try:
            reply = json.loads(reply_path.read_text())
            if reply["file"] == first["file"] + 1 and reply["result"] == "ok":
                break
        except (OSError, ValueError):
            pass
        assert time.monotonic() < deadline, "the hand-dropped file was not answered"
        time.sleep(0.01)
    time.sleep(1.0)  # the safety net looks every 250 ms
    assert json.loads(reply_path.read_text())["file"] == first["file"] + 1
    server.stop()
    again = start_server(folder=folder, program=program, user=(nobody.pw_uid, nobody.pw_gid))
    time.sleep(1.0)
    assert json.loads(reply_path.read_text())["server"] == server.pid  # not run by the new one
    os.remove(folder / "orx_cmd.txt")
    after = client.send("Place_MRK2 1 7\n")
    assert after["server"] == again.pid and after["file"] == 1
