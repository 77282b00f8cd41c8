#!/usr/bin/env python3
"""What the program holds and does beyond its job, in API mode on a simulated Orx2500.

Starts the real program (orx2500_gui api, ORX_SIMULATE=Orx2500_E_SN322_M8) in a
scratch folder and measures, each against its claim, with a verdict per line:

  memory    the server's resident size after start-up, then its peak (VmHWM)
            over six downloads of 8,386,560 samples (16 MiB): three .npy and
            three text files named in command files. Claim: the peak within
            40 MiB of the start. And the resident size after the program has
            been idle for 3 s (the kept arrays released). The simulated card's
            banks (12 MiB, a real card's memory) are left out of both.
  latency   a one-line command (Place_MRK2) through the Python client: at rest,
            and right after each large download. Claim: right after a download
            within 1.5 ms of at rest (medians).
  repeat    the server's share (the reply's "ms") of the same .npy download
            after different work: back to back and after a text download.
            Claim: the largest within 1.5x the smallest (medians of each
            kind). Shown beside: after the program was idle 3 s, when its
            kept arrays have been released and the download faults them in.

The start-up CPU against a minimal Qt program: bench/startup.py.

Usage: bench/lean.py [--gui PATH]
Needs numpy (Debian python3-numpy).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

import numpy as np  # noqa: E402

from api_server import start_server, stop_server  # noqa: E402
from orx2500 import Orx2500  # noqa: E402

SAMPLES = 8386560


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def verdict(ok):
    return "met" if ok else "NOT MET"


def one_line(client):
    t0 = time.perf_counter()
    client.place_marker2(1, 5)
    return (time.perf_counter() - t0) * 1e3


def load(client, name):
    reply = client.execute("Load " + name)
    return reply["ms"]


def server_figures(gui):
    folder = tempfile.mkdtemp(prefix="orx_lean_bench_")
    rng = np.random.default_rng(2)
    codes = rng.integers(0, 4096, SAMPLES, dtype=np.uint16)
    np.save(os.path.join(folder, "wave.npy"), codes)
    with open(os.path.join(folder, "wave.txt"), "w") as f:
        f.write("\n".join(map(str, codes.tolist())) + "\n")
    proc, err = start_server(gui, folder, "lean")
    out = {}
    try:
        client = Orx2500(folder, timeout=30, reply_timeout=600)
        client.initialize(1)
        for _ in range(20):
            one_line(client)
        start_rss = status_kib(proc.pid, "VmRSS")
        start_hwm = status_kib(proc.pid, "VmHWM")
        at_rest = [one_line(client) for _ in range(100)]
        after = []
        for name in ("wave.npy", "wave.txt") * 3:
            load(client, name)
            after.append(one_line(client))
        out["start_rss"], out["start_hwm"] = start_rss, start_hwm
        out["peak"] = status_kib(proc.pid, "VmHWM")
        out["rest_ms"], out["after_ms"] = statistics.median(at_rest), statistics.median(after)
        time.sleep(3)
        out["idle_rss"] = status_kib(proc.pid, "VmRSS")
        # The same .npy download after different work.
        kinds = {"back to back": [], "after a text download": [], "after 3 s idle": []}
        for _ in range(3):
            load(client, "wave.npy")
            kinds["back to back"].append(load(client, "wave.npy"))
            load(client, "wave.txt")
            kinds["after a text download"].append(load(client, "wave.npy"))
            time.sleep(3)
            kinds["after 3 s idle"].append(load(client, "wave.npy"))
        out["repeat"] = {k: statistics.median(v) for k, v in kinds.items()}
    finally:
        stop_server(proc, err, folder)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--gui", default=os.path.join(HERE, "..", "build", "panel", "orx2500_gui"))
    args = parser.parse_args()
    gui = os.path.abspath(args.gui)

    s = server_figures(gui)
    # The simulated card stores its three banks in the program's memory, as a
    # real card does on its board: (points + 1024) / 4 words of 2 bytes each.
    sim = 3 * 2 * ((SAMPLES + 1024) // 4) / 2**20
    grown = (s["peak"] - s["start_rss"]) / 1024 - sim
    print("memory: resident after start-up %.1f MiB; peak over six 16 MiB downloads %.1f MiB, %.1f MiB above the "
          "start besides the simulated card's %.1f MiB of banks (claim: within 40 MiB): %s"
          % (s["start_rss"] / 1024, s["peak"] / 1024, grown, sim, verdict(grown <= 40)))
    idle = (s["idle_rss"] - s["start_rss"]) / 1024 - sim
    print("  resident after 3 s idle: %.1f MiB, %.1f MiB above the start besides the banks (claim: the 16 MiB "
          "of samples the card's record keeps, and 1 MiB): %s" % (s["idle_rss"] / 1024, idle, verdict(idle <= 17)))
    extra = s["after_ms"] - s["rest_ms"]
    print("latency: one-line command at rest %.3f ms, right after a large download %.3f ms, %.3f ms more "
          "(claim: within 1.5 ms): %s" % (s["rest_ms"], s["after_ms"], extra, verdict(extra <= 1.5)))
    rep = dict(s["repeat"])
    idle = rep.pop("after 3 s idle")
    spread = max(rep.values()) / max(min(rep.values()), 1e-9)
    print("repeat: the same .npy download's server time, " +
          ", ".join("%s %.1f ms" % (k, v) for k, v in rep.items()) +
          "; largest / smallest %.2fx (claim: below 1.5x): %s" % (spread, verdict(spread < 1.5)))
    print("  after 3 s idle (the kept arrays released, so faulted in again): %.1f ms" % idle)


if __name__ == "__main__":
    main()
