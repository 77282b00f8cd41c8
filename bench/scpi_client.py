#!/usr/bin/env python3
"""The SCPI server through PyVISA on loopback: query round trip, and one large
block against the same download as a .npy file through the command file.

Starts the real program in API mode with --scpi=127.0.0.1:0 on one simulated
Orx2500 in a scratch folder. The program serves the command file and the SCPI
port at once, so both ways reach the same card in the same process:

  round trip  QUERIES queries "*OPC?" (and as many "FREQ:RAST?") through
              pyvisa-py, each timed alone; the median and the 99th percentile
  block       8,386,560 random codes (the largest memory of the 2.5 GS/s
              models) as one "TRAC1:DATA #..." block, then "*OPC?": the whole
              time from the array to the answer. Two ways to hand PyVISA the
              array: as bytes (write_binary_values(..., samples.tobytes(),
              datatype="s"), packed at once) and as the array itself
              (datatype="H", which pyvisa 1.11 packs value by value in Python);
              and, to show the server's own share, the same bytes through a
              plain socket (header, samples and terminator each in one
              sendall, never joined) instead of pyvisa-py, whose write joins
              them and sends 4 KiB at a time with a select() before each
  npy file    the same array through the Python client (orx2500.Orx2500.download,
              a .npy file named in the command file), the whole call to its reply

The two downloads take turns; each figure is the median of RUNS.

Usage: bench/scpi_client.py [--gui PATH] [--samples N] [--runs R] [--queries Q]
Needs Debian's python3-pyvisa, python3-pyvisa-py and python3-numpy.
"""
import os
import socket
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

import numpy as np  # noqa: E402
import pyvisa  # noqa: E402

from api_server import arguments, start_program, stop_server  # noqa: E402
from orx2500 import Orx2500  # noqa: E402
from verdict import claim  # noqa: E402


def main():
    args = arguments(__doc__, samples=8386560, runs=5, queries=2000)

    samples = np.random.default_rng(3).integers(0, 4096, args.samples, dtype=np.uint16)
    folder = tempfile.mkdtemp(prefix="orx_scpi_bench_")
    proc, err, (listening,) = start_program(args.gui, folder, "scpi_client",
                                            args=["--scpi=127.0.0.1:0"],
                                            wait_for=[rb"SCPI server listening on 127\.0\.0\.1:(\d+)"])
    port = int(listening.group(1))
    rm = pyvisa.ResourceManager("@py")
    try:
        inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                                write_termination="\n", timeout=600000)
        client = Orx2500(folder, timeout=30, reply_timeout=600)

        trips = {"*OPC?": [], "FREQ:RAST?": []}
        for _ in range(args.queries):
            for q, times in trips.items():
                t0 = time.perf_counter()
                inst.query(q)
                times.append(time.perf_counter() - t0)

        def block(as_bytes=True):
            t0 = time.perf_counter()
            if as_bytes:
                inst.write_binary_values("TRAC1:DATA ", samples.astype("<u2").tobytes(), datatype="s")
            else:
                inst.write_binary_values("TRAC1:DATA ", samples, datatype="H", is_big_endian=False)
            if inst.query("*OPC?;SYST:ERR:COUN?") != "1;0":
                sys.exit("scpi_client: the block download failed")
            return time.perf_counter() - t0

        raw = socket.create_connection(("127.0.0.1", port))
        data = samples.astype("<u2").tobytes()

        def plain_socket():
            t0 = time.perf_counter()
            length = str(len(data))
            # Header, samples and terminator sent as they are: joining them
            # first would copy 16 MiB twice into fresh memory, which on this
            # kind of machine costs the client more than the server's whole
            # download (measured: 0.13 s against 0.02 s).
            raw.sendall(b"TRAC1:DATA #%d%s" % (len(length), length.encode()))
            raw.sendall(data)
            raw.sendall(b"\n*OPC?;SYST:ERR:COUN?\n")
            answer = b""
            while not answer.endswith(b"\n"):
                answer += raw.recv(100)
            if answer != b"1;0\n":
                sys.exit("scpi_client: the block download on the plain socket failed")
            return time.perf_counter() - t0

        def npy():
            t0 = time.perf_counter()
            if client.download(1, samples) != 0:
                sys.exit("scpi_client: the .npy download failed")
            return time.perf_counter() - t0

        block()
        npy()  # warm-up of both
        runs = {"block": [], "npy": [], "socket": [], "block H": []}
        for k in range(args.runs):
            runs["block"].append(block())
            runs["socket"].append(plain_socket())
            runs["npy"].append(npy())
            if k < 2:
                runs["block H"].append(block(as_bytes=False))
        inst.close()
        raw.close()
    finally:
        rm.close()
        stop_server(proc, err, folder)

    for q, times in trips.items():
        times.sort()
        print("round trip %-11s median %.3f ms, 99th percentile %.3f ms (%d queries)"
              % (q, statistics.median(times) * 1e3, times[int(len(times) * 0.99)] * 1e3, len(times)))
        claim("%s round trip through pyvisa-py, median" % q, statistics.median(times) * 1e3, "below", 1, "ms")
    med = {k: statistics.median(v) for k, v in runs.items()}
    for k, v in runs.items():
        print("%-7s %d samples: median %.3f s (%.3f to %.3f), %d runs" % (k, args.samples, med[k], min(v), max(v),
                                                                          len(v)))
    print("one block through PyVISA handed bytes against .npy through the command file: %.2fx, handed the array "
          "(datatype H): %.1fx (pyvisa's own packing and 4 KiB writes)"
          % (med["block"] / med["npy"], med["block H"] / med["npy"]))
    claim("one block through a plain socket against .npy through the command file, time", med["socket"] / med["npy"],
          "at most", 1.5, "x")


if __name__ == "__main__":
    main()
