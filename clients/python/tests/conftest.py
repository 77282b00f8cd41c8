"""Fixtures: the real program in API mode on simulated cards, in a folder of its own."""
import os
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # the package from the source tree

from orx2500 import Orx2500  # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def gui_path():
    return os.environ.get("ORX_GUI", os.path.join(REPO, "build", "panel", "orx2500_gui"))


class Server:
    """orx2500_gui api in `folder`, on the simulated cards `cards`."""

    def __init__(self, folder, cards, program=None, env=None, user=None):
        self.folder = str(folder)
        self.dump = os.path.join(self.folder, "dump")
        environment = dict(os.environ, ORX_SIMULATE=",".join(cards), ORX_SIM_DUMP=self.dump,
                           QT_QPA_PLATFORM="offscreen")
        environment.pop("ORX_USB_TRACE", None)
        environment.update(env or {})
        self.stderr_path = os.path.join(self.folder, "server_stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        preexec = None
        if user is not None:
            preexec = lambda: (os.setgid(user[1]), os.setuid(user[0]))  # noqa: E731
        self.proc = subprocess.Popen([program or gui_path(), "api"], cwd=self.folder, env=environment,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr,
                                     preexec_fn=preexec)
        # Started once it holds its lock, has made its indicator file and serves its spool.
        deadline = time.monotonic() + 60
        while not (os.path.exists(os.path.join(self.folder, "Orx_CMD_Running.txt"))
                   and os.path.isdir(os.path.join(self.folder, "orx_spool"))):
            if self.proc.poll() is not None:
                raise RuntimeError("the server ended at start: " + self.stderr())
            if time.monotonic() > deadline:
                raise RuntimeError("the server did not start")
            time.sleep(0.01)

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait(self, timeout=30):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                Orx2500(self.folder, timeout=5).unload()
                self.proc.wait(30)
            except Exception:
                self.proc.kill()
                self.proc.wait()
        self._stderr.close()


@pytest.fixture
def start_server(tmp_path):
    servers = []

    def start(cards=("Orx2500_E_SN253_M8",), folder=None, **kwargs):
        s = Server(folder or tmp_path, list(cards), **kwargs)
        servers.append(s)
        return s

    yield start
    for s in servers:
        s.stop()


@pytest.fixture
def awg(start_server):
    server = start_server(("Orx2500_E_SN253_M8", "Orx2500_E_SN251_M8"))
    client = Orx2500(server.folder, timeout=30)
    client.server = server
    return client


def mount_or_skip(args):
    done = subprocess.run(["mount"] + args, capture_output=True)
    if done.returncode != 0:
        pytest.skip("cannot mount (%s): needs root with CAP_SYS_ADMIN" % done.stderr.decode().strip())


@pytest.fixture
def small_disk(tmp_path):
    """A folder on a file system of its own of 512 KiB (a tmpfs), to fill."""
    folder = tmp_path / "small"
    folder.mkdir()
    mount_or_skip(["-t", "tmpfs", "-o", "size=512k", "tmpfs", str(folder)])
    yield folder
    subprocess.run(["umount", "-l", str(folder)])


def fill_file_system(folder, leave=0):
    """Writes `folder`/filler until its file system is full, then gives `leave`
    bytes (whole pages) back; returns the filler's path."""
    filler = os.path.join(str(folder), "filler")
    with open(filler, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
        if leave:
            f.truncate(max(0, f.tell() - leave) // 4096 * 4096)
    return filler
