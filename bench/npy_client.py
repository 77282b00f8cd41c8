#!/usr/bin/env python3
"""A large numpy array through the Python client to a simulated card: binary against text.

Starts the real program in API mode on one simulated Orx2500 in a scratch
folder and times Orx2500.download() of one array of random codes 0 to 4095
(8,386,560 samples by default, the largest memory size of the 2.5 GS/s models),
the whole call from the array to the reply, in two ways, taking turns:

  npy    the client as it is: the array written as a .npy file
  text   the same call with the waveform written as text, one code per line,
         as the client did before (every value checked, then joined and written)

Each figure is the median of the runs; the reply's "ms" is the server's share
(from taking the command file to the reply: reading the file and the download
into the simulated card). The USB wire at 40 MB/s, 1.5 bytes a sample, would
carry the samples in samples * 1.5 / 40e6 s.

Usage: bench/npy_client.py [--gui PATH] [--samples N] [--runs R]
Needs numpy (Debian python3-numpy).
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

import numpy as np  # noqa: E402

from api_server import arguments, start_server, stop_server  # noqa: E402
from orx2500 import Orx2500  # noqa: E402
from orx2500.waveform import CODE_MAX  # noqa: E402
from verdict import claim  # noqa: E402

WIRE_BYTES_PER_SAMPLE = 1.5
WIRE_BYTES_PER_S = 40e6


class TextClient(Orx2500):
    """The client with its waveforms written as text, as it was before .npy."""

    def _write_waveform(self, samples, what, card, full_scale):
        values = samples.tolist() if hasattr(samples, "tolist") else list(samples)
        for v in values:  # the checks the text client made of every value
            if isinstance(v, bool) or not isinstance(v, int):
                raise TypeError("%s must be integer codes, not %r" % (what, v))
            if not 0 <= v <= CODE_MAX:
                raise ValueError("%s: code %d is outside 0 to 65535" % (what, v))
        return self._write_text("\n".join(map(str, values)) + "\n"), len(values)


def timed_download(client, samples):
    t0 = time.perf_counter()
    status = client.download(1, samples)
    took = time.perf_counter() - t0
    if status != 0:
        sys.exit("npy_client: the download answered status %r" % status)
    return took, client.last_reply["ms"] / 1e3


def main():
    args = arguments(__doc__, samples=8386560, runs=5)

    samples = np.random.default_rng(2).integers(0, 4096, args.samples, dtype=np.uint16)
    folder = tempfile.mkdtemp(prefix="orx_npy_bench_")
    proc, err = start_server(args.gui, folder, "npy_client")
    try:
        binary = Orx2500(folder, timeout=30, reply_timeout=600)
        text = TextClient(folder, timeout=30, reply_timeout=600)
        binary.initialize(1)
        timed_download(binary, samples)  # warm-up: the server's first large allocation
        runs = {"npy": [], "text": []}
        for _ in range(args.runs):
            runs["npy"].append(timed_download(binary, samples))
            runs["text"].append(timed_download(text, samples))
    finally:
        stop_server(proc, err, folder)

    wire = args.samples * WIRE_BYTES_PER_SAMPLE / WIRE_BYTES_PER_S
    print("samples %d, %d runs each, medians (min to max); the wire would take %.3f s" %
          (args.samples, args.runs, wire))
    med = {}
    for way, rs in runs.items():
        calls = [c for c, _ in rs]
        server = [s for _, s in rs]
        med[way] = statistics.median(calls)
        print("  %-5s whole call %.3f s (%.3f to %.3f), of which the server %.3f s" %
              (way, med[way], min(calls), max(calls), statistics.median(server)))
    claim("the whole .npy call against the wire's %.3f s" % wire, med["npy"] / wire, "below", 1, "x")
    claim("the same download as text against .npy, time", med["text"] / med["npy"], "at least", 10, "x")


if __name__ == "__main__":
    main()
