"""Every shell and Python example of docs/automation.md (its ```sh and
```python blocks), run twice against the program on simulated cards: the
second run must not be fooled by what the first one left (an old reply)."""
import os
import re
import subprocess
import sys

import pytest

from conftest import REPO

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT_DIR = os.path.dirname(HERE)
DOC = os.path.join(REPO, "docs", "automation.md")


def examples():
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    found = re.findall(r"^```(sh|python)\n(.*?)^```$", text, flags=re.M | re.S)
    return [(kind, body) for kind, body in found]


def test_the_page_has_its_examples():
    kinds = [k for k, _ in examples()]
    assert kinds.count("sh") >= 4 and kinds.count("python") >= 1


@pytest.mark.parametrize("number", range(len(examples())))
def test_an_example_runs_right_again_and_again(number, start_server):
    kind, body = examples()[number]
    server = start_server(("Orx2500_E_SN253_M8", "Orx2500_E_SN251_M8"))
    code = body.replace("/srv/awg", server.folder)
    env = dict(os.environ, PATH=CLIENT_DIR + os.pathsep + os.environ.get("PATH", ""),
               PYTHONPATH=CLIENT_DIR, PYTHONWARNINGS="error::UserWarning")
    command = ["bash", "-e", "-c", code] if kind == "sh" else [sys.executable, "-c", code]
    for run in range(2):
        done = subprocess.run(command, cwd=server.folder, env=env, capture_output=True, timeout=120)
        out = done.stdout.decode(errors="replace")
        err = done.stderr.decode(errors="replace")
        assert done.returncode == 0, "run %d of example %d:\n%s\n%s" % (run + 1, number, out, err)
        assert "failed" not in out and '"result": "error"' not in out, out
        if "playing" in code:
            assert out.strip().endswith("playing"), out
    # Nothing run twice, nothing left waiting: the folder holds no command file.
    assert not os.path.exists(os.path.join(server.folder, "orx_cmd.txt"))
