#!/usr/bin/env python3
"""API mode's start-up CPU against a minimal Qt program's, side by side.

Starts, taking turns, in scratch folders:

  api       the real program in API mode (orx2500_gui api) on one simulated
            Orx2500 (ORX_SIMULATE=Orx2500_E_SN322_M8), with "unload_api"
            already waiting in the command file: it starts, detects and
            initializes the card, serves that file (its first reply) and ends;
  minimal   bench/minimal_qt.cpp: a QApplication showing one window and
            leaving at the first turn of its event loop;
  libraries bench/startup_libraries.cpp: a program linked with the same
            libraries as orx2500_gui that ends as soon as it starts: what the
            dynamic loader and the kernel take before main.

and measures each run's CPU (user + system, from wait4) and its minor page
faults. The cards' resets sleep, which costs no CPU. Claim: API mode within
1.5x the minimal program (medians), printed as a claim line (bench/verdict.py).

Usage: bench/startup.py [--gui PATH] [--minimal PATH] [--libraries PATH] [--runs R]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from verdict import claim

HERE = os.path.dirname(os.path.abspath(__file__))
CLAIM = 1.5


def environment():
    env = dict(os.environ, ORX_SIMULATE="Orx2500_E_SN322_M8", QT_QPA_PLATFORM="offscreen")
    for name in ("ORX_USB_TRACE", "ORX_SIM_DUMP", "ORX_SCPI", "ORX_VXI11"):
        env.pop(name, None)
    return env


def one_run(argv, api):
    """(user ms, system ms, minor faults) of one run of argv in a scratch folder."""
    folder = tempfile.mkdtemp(prefix="orx_startup_bench_")
    try:
        if api:
            with open(os.path.join(folder, "orx_cmd.txt"), "w") as f:
                f.write("unload_api\n")
        proc = subprocess.Popen(argv, cwd=folder, env=environment(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = status
        if status != 0:
            sys.exit("startup: %s ended with status %d" % (argv[0], status))
        if api and os.path.exists(os.path.join(folder, "orx_cmd.txt")):
            sys.exit("startup: %s ended without serving its command file" % argv[0])
        return usage.ru_utime * 1e3, usage.ru_stime * 1e3, usage.ru_minflt
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def summary(runs):
    cpu = [u + s for u, s, _ in runs]
    return {
        "cpu": statistics.median(cpu), "low": min(cpu), "high": max(cpu),
        "user": statistics.median(u for u, _, _ in runs), "sys": statistics.median(s for _, s, _ in runs),
        "faults": statistics.median(f for _, _, f in runs),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    build = os.path.join(HERE, "..", "build")
    parser.add_argument("--gui", default=os.path.join(build, "panel", "orx2500_gui"))
    parser.add_argument("--minimal", default=os.path.join(build, "bench", "minimal_qt"))
    parser.add_argument("--libraries", default=os.path.join(build, "bench", "startup_libraries"))
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    programs = {
        "api": ([os.path.abspath(args.gui), "api"], True),
        "minimal": ([os.path.abspath(args.minimal)], False),
        "libraries": ([os.path.abspath(args.libraries)], False),
    }
    runs = {name: [] for name in programs}
    for name, (argv, api) in programs.items():
        one_run(argv, api)  # a warm-up: the files in the page cache
    for _ in range(args.runs):
        for name, (argv, api) in programs.items():
            runs[name].append(one_run(argv, api))
    s = {name: summary(r) for name, r in runs.items()}
    print("CPU per start (user + system), medians of %d taking turns:" % args.runs)
    what = {"api": "API mode, started to its first reply and end", "minimal": "a minimal Qt program",
            "libraries": "orx2500_gui's libraries loaded, nothing run"}
    for name, x in s.items():
        print("  %-46s %5.1f ms (%.1f to %.1f; user %.1f, system %.1f), %d minor faults"
              % (what[name], x["cpu"], x["low"], x["high"], x["user"], x["sys"], x["faults"]))
    loading = s["libraries"]["cpu"] / s["minimal"]["cpu"]
    print("  of which loading orx2500_gui's libraries alone: %.2fx the minimal program's whole start" % loading)
    claim("API mode's start-up CPU against a minimal Qt program's", s["api"]["cpu"] / s["minimal"]["cpu"],
          "at most", CLAIM, "x")


if __name__ == "__main__":
    main()
