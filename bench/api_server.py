"""The real program in API mode on one simulated Orx2500, for the benchmark scripts."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

from orx2500 import Orx2500  # noqa: E402


def arguments(doc, **numbers):
    """The script's command line: --gui (the program, default the build's) and
    one whole-number option per keyword, with its default."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("--gui", default=os.path.join(HERE, "..", "build", "panel", "orx2500_gui"))
    for name, default in numbers.items():
        parser.add_argument("--" + name, type=int, default=default)
    args = parser.parse_args()
    args.gui = os.path.abspath(args.gui)
    return args


def start_program(gui, folder, who, args=("api",), wait_for=()):
    """Starts it with `args` in `folder` (standard error into stderr.txt there);
    waits until it serves the command file and its standard error matches each
    pattern of `wait_for` (bytes regular expressions). Returns the process, its
    standard error file and the matches, in the order of `wait_for`."""
    env = dict(os.environ, ORX_SIMULATE="Orx2500_E_SN322_M8", QT_QPA_PLATFORM="offscreen")
    for name in ("ORX_USB_TRACE", "ORX_SIM_DUMP", "ORX_SCPI", "ORX_VXI11"):
        env.pop(name, None)
    err_path = os.path.join(folder, "stderr.txt")
    err = open(err_path, "wb")
    proc = subprocess.Popen([gui] + list(args), cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=err)
    deadline = time.monotonic() + 60
    while True:
        with open(err_path, "rb") as f:
            said = f.read()
        matches = [re.search(pattern, said) for pattern in wait_for]
        if all(matches) and os.path.exists(os.path.join(folder, "Orx_CMD_Running.txt")):
            return proc, err, matches
        if proc.poll() is not None or time.monotonic() > deadline:
            if proc.poll() is None:
                proc.kill()
            sys.exit("%s: the server did not start: %s" % (who, said.decode(errors="replace")))
        time.sleep(0.01)


def start_server(gui, folder, who):
    """The program in API mode (see start_program)."""
    proc, err, _ = start_program(gui, folder, who)
    return proc, err


def stop_server(proc, err, folder):
    """Unloads it (kills it when it does not answer) and removes the folder."""
    if proc.poll() is None:
        try:
            Orx2500(folder, timeout=10).unload()
            proc.wait(60)
        except Exception:
            proc.kill()
            proc.wait()
    err.close()
    shutil.rmtree(folder, ignore_errors=True)
