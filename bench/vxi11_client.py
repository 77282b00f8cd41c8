#!/usr/bin/env python3
"""VXI-11 (TCPIP::host::INSTR) against the SCPI socket through pyvisa-py on
loopback: query round trip, and the largest block written and read back.

Starts the real program in API mode with --scpi=127.0.0.1:0 --vxi11 on one
simulated Orx2500 in a scratch folder; both resources reach the same card:

  round trip  QUERIES "*OPC?" queries through each resource, each timed
              alone; the median and the 99th percentile
  write       8,386,560 random codes as one "TRAC1:DATA #..." block (given
              to PyVISA as bytes), then "*OPC?": the time to the answer
  read back   "TRAC1:DATA?" through query_binary_values into a numpy array,
              checked against what was written

The two resources take turns; each figure is the median of RUNS. Needs a
running port mapper (rpcbind), Debian's python3-pyvisa, python3-pyvisa-py and
python3-numpy.

Usage: bench/vxi11_client.py [--gui PATH] [--samples N] [--runs R] [--queries Q]
"""
import statistics
import sys
import tempfile
import time

import numpy as np
import pyvisa

from api_server import arguments, start_program, stop_server
from verdict import claim


def main():
    args = arguments(__doc__, samples=8386560, runs=5, queries=2000)

    samples = np.random.default_rng(5).integers(0, 4096, args.samples, dtype=np.uint16)
    data = samples.astype("<u2").tobytes()
    folder = tempfile.mkdtemp(prefix="orx_vxi11_bench_")
    proc, err, (socket_port, vxi11) = start_program(
        args.gui, folder, "vxi11_client", args=["--scpi=127.0.0.1:0", "--vxi11"],
        wait_for=[rb"SCPI server listening on 127\.0\.0\.1:(\d+)", rb"VXI-11 server listening on 127\.0\.0\.1:\d+(.*)"])
    if b"registered with the port mapper" not in vxi11.group(1):
        stop_server(proc, err, folder)
        sys.exit("vxi11_client: the program is not registered: " + vxi11.group(1).decode())
    port = int(socket_port.group(1))
    rm = pyvisa.ResourceManager("@py")
    try:
        resources = {
            "INSTR (VXI-11)": rm.open_resource("TCPIP::127.0.0.1::INSTR", timeout=600000),
            "SOCKET": rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                                       write_termination="\n", timeout=600000),
        }
        trips = {name: [] for name in resources}
        for _ in range(args.queries):
            for name, inst in resources.items():
                t0 = time.perf_counter()
                inst.query("*OPC?")
                trips[name].append(time.perf_counter() - t0)
        writes = {name: [] for name in resources}
        reads = {name: [] for name in resources}
        for _ in range(args.runs):
            for name, inst in resources.items():
                t0 = time.perf_counter()
                inst.write_binary_values("TRAC1:DATA ", data, datatype="s")
                if inst.query("*OPC?;SYST:ERR:COUN?").strip() != "1;0":
                    sys.exit("vxi11_client: the block download failed through " + name)
                writes[name].append(time.perf_counter() - t0)
                t0 = time.perf_counter()
                back = inst.query_binary_values("TRAC1:DATA?", datatype="H", container=np.array)
                reads[name].append(time.perf_counter() - t0)
                if not np.array_equal(back, samples):
                    sys.exit("vxi11_client: the readback differs through " + name)
        print("query round trip over %d queries (ms): median, 99th percentile" % args.queries)
        for name, times in trips.items():
            ordered = sorted(times)
            print("  %-16s %.3f  %.3f" % (name, statistics.median(ordered) * 1e3,
                                           ordered[int(len(ordered) * 0.99)] * 1e3))
        print("%d samples, median of %d runs (s): write to *OPC? answer, read back" % (args.samples, args.runs))
        for name in resources:
            print("  %-16s %.3f  %.3f" % (name, statistics.median(writes[name]), statistics.median(reads[name])))
        median_trip = statistics.median(trips["INSTR (VXI-11)"]) * 1e3
        claim("VXI-11 query round trip, median", median_trip, "below", 1, "ms")
        # A VXI-11 write and read carry up to 1 MiB each; pyvisa-py's socket reads in small chunks.
        for what, times in (("write", writes), ("read back", reads)):
            instr, sock = statistics.median(times["INSTR (VXI-11)"]), statistics.median(times["SOCKET"])
            claim("the block %s through VXI-11 against SOCKET, time (%.3f against %.3f s)" % (what, instr, sock),
                  instr / sock, "at most", 1, "x")
        for inst in resources.values():
            inst.close()
    finally:
        rm.close()
        stop_server(proc, err, folder)


if __name__ == "__main__":
    main()
