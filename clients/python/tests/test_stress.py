"""The stress run, short: clients started with the server, send-ahead, files
renamed over during loads, two SIGKILLs; and the checker, shown to see each
kind of fault it is there for."""
import json
import os
import subprocess
import sys

import pytest

import stress_check
from conftest import HERE, gui_path

B = stress_check.ID_BASE


def marker(value):
    data = bytes([0, 0, 0, stress_check.MARKER_REGISTER]) + (value + stress_check.MARKER_OFFSET).to_bytes(4, "little")
    return {"call": "FT_Write", "dev": 0, "n": 8, "hex": data.hex(), "crc32": "0", "written": 8, "status": 0}


def block(crc):
    return {"call": "FT_Write", "dev": 0, "n": 1000, "crc32": crc, "written": 1000, "status": 0}


def write_trace(path, entries):
    with open(path, "w") as f:
        for e in entries:
            f.write(json.dumps(e) + "\n")


VERSIONS = {"w.txt": {"A": [(1000, "a1"), (1000, "a2")], "B": [(1000, "b1")]}}
# Client x sent request 1 (two calls) and request 2 (a load between two calls).
GOOD_LOG = [{"n": 1, "lines": [["id", B + 1], ["id", B + 2]], "outcome": "ok"},
            {"n": 2, "lines": [["id", B + 3], ["load", "w.txt"], ["id", B + 4]], "outcome": "ok"}]
GOOD_RUN = [marker(B + 1), marker(B + 2), marker(B + 3), block("a1"), block("a2"), marker(B + 4)]


def with_outcome(log, n, outcome):
    return [dict(r, outcome=outcome) if r["n"] == n else r for r in log]


@pytest.mark.parametrize("runs,log,fault", [
    ([GOOD_RUN], GOOD_LOG, None),
    ([[marker(B + 1), marker(B + 2), marker(B + 3), block("b1"), marker(B + 4)]], GOOD_LOG, None),
    ([GOOD_RUN[:4], GOOD_RUN[2:]], with_outcome(GOOD_LOG, 2, "unknown"), "ran in two server runs"),
    ([GOOD_RUN[:4], []], with_outcome(GOOD_LOG, 2, "unknown"), None),     # cut by a kill: a beginning
    ([GOOD_RUN[:4]], GOOD_LOG, "answered ok, but its calls reached the card [1, 0] times"),
    ([GOOD_RUN + [marker(B + 1)]], GOOD_LOG, "reached the card [2, 1] times"),
    ([GOOD_RUN], with_outcome(GOOD_LOG, 1, "not_taken"), "reported not taken, but reached the card"),
    ([GOOD_RUN], with_outcome(GOOD_LOG, 1, "error"), "the client was told 'error'"),
    ([GOOD_RUN[2:] + GOOD_RUN[:2]], GOOD_LOG, "before an earlier request of its client"),
    ([[marker(B + 1), marker(B + 3), marker(B + 2)] + GOOD_RUN[3:]], GOOD_LOG, "not reach the card in one piece"),
    ([[marker(B + 2), marker(B + 1)] + GOOD_RUN[2:]], GOOD_LOG, "not reach the card in one piece"),
    ([[marker(B + 1), marker(B + 2), marker(B + 3), block("a1"), block("b1"), marker(B + 4)]], GOOD_LOG,
     "no whole version of it"),
    ([[marker(B + 1), marker(B + 2), marker(B + 3), block("a2")]], with_outcome(GOOD_LOG, 2, "unknown"),
     "nor the beginning of one"),
    ([GOOD_RUN + [marker(B + 9)]], GOOD_LOG, "ID %d reached the card" % (B + 9)),
])
def test_the_checker_sees_each_fault(tmp_path, runs, log, fault):
    paths = []
    for i, entries in enumerate(runs):
        paths.append(str(tmp_path / ("t%d.jsonl" % i)))
        write_trace(paths[-1], entries)
    faults, _ = stress_check.check(paths, {"x": log}, VERSIONS)
    if fault is None:
        assert faults == []
    else:
        assert any(fault in f for f in faults), faults


def test_a_trace_line_cut_by_the_kill_is_the_last_one_only(tmp_path):
    path = tmp_path / "t.jsonl"
    path.write_text(json.dumps(marker(B + 1)) + "\n" + '{"seq":7,"call":"FT_Wr')
    assert stress_check.read_trace(str(path)) == ([("id", B + 1)], [])
    path.write_text('{"seq":7,"call":"FT_Wr\n' + json.dumps(marker(B + 1)) + "\n")
    assert "is not JSON" in stress_check.read_trace(str(path))[1][0]


def test_a_short_stress_run_holds_every_promise(tmp_path):
    # Six clients (two of each kind) of 30 requests, two kills: what must
    # hold is judged by the checker from the card's record, never by time.
    driver = os.path.join(HERE, "stress_driver.py")
    done = subprocess.run([sys.executable, driver, str(tmp_path / "run"), "--clients", "6", "--requests", "30",
                           "--kills", "2", "--seed", "7"], capture_output=True, timeout=300,
                          env=dict(os.environ, ORX_GUI=gui_path()))
    figures = json.loads(done.stdout)
    assert done.returncode == 0 and figures["faults"] == [], (figures, done.stderr.decode()[-2000:])
    assert figures["kills"] == 2 and figures["server_runs"] == 3 and figures["requests"] == 180
    assert figures["outcomes"].get("ok", 0) > 0 and sum(figures["loads"].values()) > 0
