#!/usr/bin/env python3
"""A text waveform file through the command file to a simulated card, by the server's clock.

Starts the real program in API mode on one simulated Orx2500 in a scratch
folder, initializes card 1 and sends, one request at a time,

  CreateSingleSegment 1 1 <lines> 0 2047 2047 <file> 0

for a text waveform file written beforehand (bench/run_bench.sh writes the
one its `parse` section reads, cut to the line count). Each figure is the
reply's "ms": the server's share, from taking the request to the reply
(reading the file, the download into the simulated card, the notes). The
median is set against `--baseline-ms`, the `from_chars` loop over the same
lines measured in the same run (bench_waveform_file's BM_FromCharsBaseline).

Usage: bench/text_download.py --file FILE --baseline-ms MS [--gui PATH] [--runs R]
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

from api_server import start_server, stop_server  # noqa: E402
from orx2500 import Orx2500  # noqa: E402
from verdict import claim  # noqa: E402

GOAL = 0.45


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gui", default=os.path.join(HERE, "..", "build", "panel", "orx2500_gui"))
    parser.add_argument("--file", required=True)
    parser.add_argument("--baseline-ms", type=float, required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    path = os.path.abspath(args.file)
    with open(path, "rb") as f:
        lines = sum(1 for _ in f)
    line = 'CreateSingleSegment 1 1 %d 0 2047 2047 "%s" 0\n' % (lines, path)
    folder = tempfile.mkdtemp(prefix="orx_text_bench_")
    proc, err = start_server(os.path.abspath(args.gui), folder, "text_download")
    ms = []
    try:
        client = Orx2500(folder, timeout=30, reply_timeout=600)
        client.initialize(1)
        for run in range(args.runs + 1):  # the first one warms up
            reply = client.send(line)
            calls = reply.get("calls", [])
            if reply.get("result") != "ok" or not calls or calls[0].get("status") != 0 or reply.get("notes"):
                sys.exit("text_download: the download did not go as asked: %r" % reply)
            if run:
                ms.append(float(reply["ms"]))
    finally:
        stop_server(proc, err, folder)

    med = statistics.median(ms)
    ratio = med / args.baseline_ms
    print("%d lines, %d runs: reply ms median %.1f (%.1f to %.1f); from_chars loop %.1f ms" %
          (lines, args.runs, med, min(ms), max(ms), args.baseline_ms))
    claim("reply ms against the from_chars loop over the same lines", ratio, "at most", GOAL, "x")


if __name__ == "__main__":
    main()
