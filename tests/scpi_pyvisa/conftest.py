"""Fixtures: the real program on simulated cards with its SCPI server on a free
loopback port, in a folder of its own, and PyVISA (pyvisa-py) clients on it."""
import json
import os
import re
import socket
import subprocess
import sys
import time

import pytest
import pyvisa
from pyvisa_py.protocols import rpc, vxi11

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "clients", "python"))  # to unload the program by its command file

from orx2500 import Orx2500  # noqa: E402

LISTENING = re.compile(r"SCPI server listening on 127\.0\.0\.1:(\d+)")
DEVICE_CORE, DEVICE_ASYNC = 0x0607AF, 0x0607B0
VXI11_LISTENING = re.compile(r"VXI-11 server listening on 127\.0\.0\.1:(\d+)(, registered with the port mapper)?[;\n]")


def port_mapper_answers():
    try:
        socket.create_connection(("127.0.0.1", 111), timeout=1).close()
        return True
    except OSError:
        return False


def vxi11_client_on(port, program=DEVICE_CORE):
    """pyvisa-py's RPC client for a VXI-11 channel (the core one unless told) on
    `port`, without asking a port mapper."""
    client = rpc.RawTCPClient("127.0.0.1", program, 1, port)
    client.packer, client.unpacker = vxi11.Vxi11Packer(), vxi11.Vxi11Unpacker("")
    return client


def gui_path():
    return os.environ.get("ORX_GUI", os.path.join(REPO, "build", "panel", "orx2500_gui"))


class Program:
    """orx2500_gui with --scpi=127.0.0.1:0 (or ORX_SCPI in window mode) in `folder`;
    with `vxi11`, its VXI-11 server too (--vxi11, or ORX_VXI11 in window mode)."""

    def __init__(self, folder, cards, env=None, window=False, vxi11=False):
        self.folder = str(folder)
        self.dump = os.path.join(self.folder, "dump")
        environment = dict(os.environ, ORX_SIMULATE=",".join(cards), ORX_SIM_DUMP=self.dump,
                           QT_QPA_PLATFORM="offscreen")
        environment.pop("ORX_USB_TRACE", None)
        environment.pop("ORX_SCPI", None)
        environment.pop("ORX_VXI11", None)
        if window:
            environment["ORX_SCPI"] = "127.0.0.1:0"
            if vxi11:
                environment["ORX_VXI11"] = "1"
        environment.update(env or {})
        self.window = window
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        args = [gui_path()] if window else [gui_path(), "--scpi=127.0.0.1:0"] + (["--vxi11"] if vxi11 else [])
        self.proc = subprocess.Popen(args, cwd=self.folder, env=environment,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)
        deadline = time.monotonic() + 60
        self.port = None
        while self.port is None:
            m = LISTENING.search(self.stderr())
            if m:
                self.port = int(m.group(1))
                break
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended at start: " + self.stderr())
            if time.monotonic() > deadline:
                raise RuntimeError("the SCPI server did not start: " + self.stderr())
            time.sleep(0.02)
        self.vxi11_port = None
        self.vxi11_registered = False
        while vxi11 and self.vxi11_port is None:
            m = VXI11_LISTENING.search(self.stderr())
            if m:
                self.vxi11_port = int(m.group(1))
                self.vxi11_registered = m.group(2) is not None
            elif time.monotonic() > deadline:
                raise RuntimeError("the VXI-11 server did not start: " + self.stderr())
            else:
                time.sleep(0.02)
        # The cards are opened when the program has shown itself (its indicator file).
        indicator = "Orx_GUI_Running.txt" if window else "Orx_CMD_Running.txt"
        while not os.path.exists(os.path.join(self.folder, indicator)):
            if time.monotonic() > deadline:
                raise RuntimeError("the program did not come up")
            time.sleep(0.02)

    @property
    def resource(self):
        return "TCPIP::127.0.0.1::%d::SOCKET" % self.port

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the program the way a client would (unload_api), so it writes its dump."""
        if self.proc.poll() is None:
            try:
                if self.window:
                    self.proc.terminate()
                else:
                    Orx2500(self.folder, timeout=10).unload()
                self.proc.wait(30)
            except Exception:
                self.proc.kill()
                self.proc.wait()
        self._stderr.close()
        return self.proc.returncode

    def dumped(self, device=0):
        with open(os.path.join(self.dump, "dev%d.json" % device)) as f:
            return json.load(f)

    def channel_file(self, device=0, channel=1):
        with open(os.path.join(self.dump, "dev%d_ch%d.u16" % (device, channel)), "rb") as f:
            return f.read()


@pytest.fixture
def start_program(tmp_path):
    programs = []

    def start(cards=("Orx2500_E_SN253_M8",), **kwargs):
        folder = tmp_path / ("p%d" % len(programs))
        folder.mkdir()
        p = Program(folder, list(cards), **kwargs)
        programs.append(p)
        return p

    yield start
    for p in programs:
        p.stop()


INSTR = "TCPIP::127.0.0.1::INSTR"


@pytest.fixture
def visa():
    """Opens PyVISA (pyvisa-py) resources and closes them at the end: a Program's
    SOCKET with newline terminations, or a resource named as given with none set
    (VXI-11's TCPIP::...::INSTR ends its messages by END)."""
    rm = pyvisa.ResourceManager("@py")
    opened = []

    def open_instrument(target, timeout_ms=20000):
        if isinstance(target, str):
            inst = rm.open_resource(target, timeout=timeout_ms)
        else:
            inst = rm.open_resource(target.resource, read_termination="\n", write_termination="\n",
                                    timeout=timeout_ms)
        opened.append(inst)
        return inst

    yield open_instrument
    for inst in opened:
        try:
            inst.close()
        except Exception:
            pass
    rm.close()
