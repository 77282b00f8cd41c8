#!/usr/bin/env python3
"""The SCPI server under clients that ask much: memory for one message of many
readbacks, and the other clients' and the command file's answers while one
client sends many slow commands.

Starts the real program in API mode with --scpi=127.0.0.1:0 on one simulated
Orx2500 in a scratch folder.

  readbacks  after one download of SAMPLES codes through a plain socket, one
             message of K "TRAC1:DATA?" (K = 1, 16, 100), every byte read; the
             server's peak resident memory (VmHWM) after each, against before
             the first: the answers are read from the card's record as the
             socket drains, so the peak should not grow with K
  fairness   one client sends one message of SLOW "ROSC:SOUR INT" (each
             re-initializes the card: about 0.15 s on the simulator) and
             "*OPC?"; meanwhile another client's "*IDN?" through pyvisa-py and a
             command file's round trip (orx2500.Orx2500.state) are timed over and
             over until the slow message answers; their worst and median times
             (goal: each within 0.3 s)

Usage: bench/scpi_clients.py [--gui PATH] [--samples N] [--slow N]
Needs Debian's python3-pyvisa, python3-pyvisa-py and python3-numpy.
"""
import os
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402
import pyvisa  # noqa: E402

from orx2500 import Orx2500  # noqa: E402
from api_server import arguments, start_program  # noqa: E402
from verdict import claim  # noqa: E402


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_line(sock):
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("connection closed")
        data += chunk
    return data


def readbacks(proc, port, samples):
    with socket.create_connection(("127.0.0.1", port)) as s:
        data = samples.astype("<u2").tobytes()
        n = str(len(data)).encode()
        s.sendall(b"TRAC1:DATA #%d%s" % (len(n), n))
        s.sendall(data)
        s.sendall(b"\n*OPC?\n")
        assert read_line(s) == b"1\n"
        before = peak_kib(proc.pid)
        one = len(data) + 2 + len(n)
        print("readbacks: %d samples (%.1f MB a readback); server peak before: %.0f MB"
              % (samples.size, one / 1e6, before / 1024))
        buffer = bytearray(1 << 20)
        for k in (1, 16, 100):
            t0 = time.perf_counter()
            s.sendall(b";".join([b"TRAC1:DATA?"] * k) + b"\n")
            expected = one * k + k
            got = 0
            while got < expected:
                r = s.recv_into(buffer)
                if r == 0:
                    raise RuntimeError("connection closed")
                got += r
            took = time.perf_counter() - t0
            grown = (peak_kib(proc.pid) - before) * 1024
            print("  %3d readbacks in one message: %.0f MB read in %.2f s; server peak %.0f MB (+%.0f MB)"
                  % (k, got / 1e6, took, peak_kib(proc.pid) / 1024, grown / 2**20))
            # "A small multiple of one readback": the hold and the readback being sent.
            claim("%d readback%s in one message, the server's peak growth against one readback"
                  % (k, "" if k == 1 else "s"), grown / one,
                  "at most", 2, "x")


def fairness(port, folder, slow):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                            write_termination="\n", timeout=60000)
    client = Orx2500(folder, timeout=30, reply_timeout=60)
    inst.query("*IDN?")
    client.state()
    idn, cmd = [], []
    with socket.create_connection(("127.0.0.1", port)) as s:
        done = threading.Event()
        took = []

        def slow_client():
            t0 = time.perf_counter()
            s.sendall(b";".join([b"ROSC:SOUR INT"] * slow) + b";*OPC?\n")
            read_line(s)
            took.append(time.perf_counter() - t0)
            done.set()

        t = threading.Thread(target=slow_client)
        t.start()
        time.sleep(0.2)
        while not done.is_set():
            t0 = time.perf_counter()
            inst.query("*IDN?")
            idn.append(time.perf_counter() - t0)
            t0 = time.perf_counter()
            client.state()
            cmd.append(time.perf_counter() - t0)
        t.join()
    inst.close()
    rm.close()
    print("fairness: one message of %d ROSC:SOUR INT took %.1f s" % (slow, took[0]))
    for name, times in (("another client's *IDN?", idn), ("a command file's round trip", cmd)):
        print("  %-28s %4d times: median %.3f s, worst %.3f s" % (name, len(times), statistics.median(times),
                                                                 max(times)))
        claim("%s beside the slow message, worst" % name, max(times), "at most", 0.3, "s")


def main():
    args = arguments(__doc__, samples=8386560, slow=100)
    folder = tempfile.mkdtemp(prefix="orx_scpi_clients_")
    proc, err, (listening,) = start_program(args.gui, folder, "scpi_clients", args=["--scpi=127.0.0.1:0"],
                                            wait_for=[rb"SCPI server listening on 127\.0\.0\.1:(\d+)"])
    port = int(listening.group(1))
    try:
        samples = np.random.default_rng(5).integers(0, 4096, args.samples, dtype=np.uint16)
        readbacks(proc, port, samples)
        fairness(port, folder, args.slow)
        Orx2500(folder, timeout=30).unload()
        proc.wait(60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        err.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
