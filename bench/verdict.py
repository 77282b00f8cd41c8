#!/usr/bin/env python3
"""One line per claim of bench/README.md, printed alike by every bench script.

A claim line names what is measured, the figure, the goal and ends in ": met" or
": NOT MET", so that bench/run_bench.sh can list every verdict of a run at its
end. A figure that is itself a ratio against a baseline measured in the same run
is given with the unit "x"; any other figure is also shown as a ratio to its goal.

As a module:   claim("what", 0.27, "at most", 0.45, "x")
From a shell:  bench/verdict.py "what" 0.27 "at most" 0.45 x
"""
import json
import sys

KINDS = ("at most", "below", "at least")


def met(value, kind, goal):
    if kind == "at most":
        return value <= goal
    if kind == "below":
        return value < goal
    if kind == "at least":
        return value >= goal
    raise ValueError("kind must be one of %s, not %r" % (", ".join(KINDS), kind))


def figure(value, unit):
    text = "%.3g" % value if abs(value) < 1000 else "{:,.0f}".format(value)
    return text + ("x" if unit == "x" else (" " + unit if unit else ""))


def claim(what, value, kind, goal, unit=""):
    """Prints the claim's line; returns whether it is met."""
    ok = met(value, kind, goal)
    line = "  claim: %s: %s (goal: %s %s" % (what, figure(value, unit), kind, figure(goal, unit))
    if unit != "x" and goal:
        line += "; %.3gx the goal" % (value / goal)
    print(line + "): " + ("met" if ok else "NOT MET"), flush=True)
    return ok


def gbench(path):
    """Google Benchmark's JSON output: name -> entry, the means when repeated."""
    entries = json.load(open(path))["benchmarks"]
    means = {b["run_name"]: b for b in entries if b.get("aggregate_name") == "mean"}
    return means or {b["name"]: b for b in entries}


def main(argv):
    if len(argv) not in (5, 6) or argv[3] not in KINDS:
        sys.exit("usage: verdict.py WHAT VALUE 'at most'|below|'at least' GOAL [UNIT]")
    claim(argv[1], float(argv[2]), argv[3], float(argv[4]), argv[5] if len(argv) == 6 else "")


if __name__ == "__main__":
    main(sys.argv)
