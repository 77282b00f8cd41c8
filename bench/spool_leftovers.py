#!/usr/bin/env python3
"""The spool among the leftovers of crashed clients, against an empty spool.

Starts the real program in API mode on one simulated Orx2500 in a scratch
folder and, through the Python client (which goes through the spool), times
REQUESTS one-line requests (Place_MRK2) one after the other with the spool
empty; then leaves LEFTOVERS stale ".NAME.part" files in it (what clients that
crashed before their rename leave) and times the same requests again. The
server's CPU while idle (run time of all its threads over IDLE s) is measured
with the spool empty and among the leftovers.

Claims: the requests among the leftovers within 2x their time in the empty
spool, measured in the same run; the idle server among them below 0.2 % of a
core, as with the spool empty (bench/automation_server.py). The server lists
the spool every 10 s (the safety net for lost notifications) and looks for
stale files every 60 s, so IDLE should span a few listings.

Usage: bench/spool_leftovers.py [--gui PATH] [--requests N] [--leftovers N] [--idle-seconds S]
"""
import argparse
import os
import sys
import tempfile
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

from api_server import start_server, stop_server  # noqa: E402
from automation_server import cpu_figures  # noqa: E402
from orx2500 import SPOOL_FOLDER, Orx2500, Orx2500Warning  # noqa: E402
from verdict import claim  # noqa: E402


def requests(client, n):
    t0 = time.perf_counter()
    for i in range(n):
        if client.place_marker2(1, i % 1000) != 0:
            sys.exit("spool_leftovers: Place_MRK2 failed")
    return time.perf_counter() - t0


def idle_percent(pid, seconds):
    """Run time of all the process's threads over `seconds`, in % of a core."""
    _, ns0, _ = cpu_figures(pid)
    w0 = time.monotonic()
    time.sleep(seconds)
    _, ns1, _ = cpu_figures(pid)
    return 100.0 * (ns1 - ns0) / 1e9 / (time.monotonic() - w0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gui", default=os.path.join(HERE, "..", "build", "panel", "orx2500_gui"))
    parser.add_argument("--requests", type=int, default=200)
    parser.add_argument("--leftovers", type=int, default=100000)
    parser.add_argument("--idle-seconds", type=float, default=25.0)
    args = parser.parse_args()

    warnings.simplefilter("ignore", Orx2500Warning)  # the simulated card's placeholder calibration
    folder = tempfile.mkdtemp(prefix="orx_spool_bench_")
    proc, err = start_server(os.path.abspath(args.gui), folder, "spool_leftovers")
    try:
        client = Orx2500(folder, timeout=30, reply_timeout=60)
        client.initialize(1)
        requests(client, 20)  # warm-up
        empty = requests(client, args.requests)
        idle_empty = idle_percent(proc.pid, args.idle_seconds)
        spool = os.path.join(folder, SPOOL_FOLDER)
        for i in range(args.leftovers):
            os.close(os.open(os.path.join(spool, ".crashed-%06d.part" % i), os.O_CREAT | os.O_WRONLY, 0o644))
        time.sleep(1)
        among = requests(client, args.requests)
        if len(os.listdir(spool)) != args.leftovers:
            sys.exit("spool_leftovers: the leftovers were touched")
        idle = idle_percent(proc.pid, args.idle_seconds)
    finally:
        stop_server(proc, err, folder)

    print("%d one-line requests through the spool: empty %.3f s, among %d stale .part files %.3f s" %
          (args.requests, empty, args.leftovers, among))
    print("idle over %.0f s: empty spool %.3f %% of a core, among the leftovers %.3f %%" %
          (args.idle_seconds, idle_empty, idle))
    claim("%d requests among %d leftovers against the empty spool, time" % (args.requests, args.leftovers),
          among / empty, "at most", 2, "x")
    claim("idle CPU among %d leftovers, run time of all threads" % args.leftovers, idle, "below", 0.2, "% of a core")


if __name__ == "__main__":
    main()
