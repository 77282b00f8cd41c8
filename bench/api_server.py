"""The real program in API mode on one simulated Orx2500, for the benchmark scripts."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))

from orx2500 import Orx2500  # noqa: E402


def start_server(gui, folder, who):
    """Starts it in `folder` (standard error into stderr.txt there); waits until it serves."""
    env = dict(os.environ, ORX_SIMULATE="Orx2500_E_SN322_M8", QT_QPA_PLATFORM="offscreen")
    for name in ("ORX_USB_TRACE", "ORX_SIM_DUMP"):
        env.pop(name, None)
    err = open(os.path.join(folder, "stderr.txt"), "wb")
    proc = subprocess.Popen([gui, "api"], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=err)
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(folder, "Orx_CMD_Running.txt")):
        if proc.poll() is None and time.monotonic() <= deadline:
            time.sleep(0.01)
            continue
        sys.exit("%s: the server did not start" % who)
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
