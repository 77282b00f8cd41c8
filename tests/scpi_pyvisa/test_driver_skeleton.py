"""The QCoDeS-style driver skeleton of docs/scpi.md, run as written against the
real program: a driver author who copies it gets a working start."""
import os
import re

import numpy as np
import pytest

from conftest import REPO

MARKER = "<!-- driver skeleton: tested -->"


def skeleton_class():
    with open(os.path.join(REPO, "docs", "scpi.md"), encoding="utf-8") as f:
        doc = f.read()
    after = doc[doc.index(MARKER) + len(MARKER):]
    code = re.match(r"\s*```python\n(.*?)```", after, re.S).group(1)
    namespace = {}
    exec(compile(code, "docs/scpi.md (driver skeleton)", "exec"), namespace)
    return namespace["Orx2500"]


def test_the_driver_skeleton_drives_the_program(start_program):
    program = start_program()
    driver = skeleton_class()(port=program.port)
    try:
        assert driver.idn["model"] == "Orx2500" and driver.idn["serial"] == "253"
        driver.set("clock_hz", 1.25e9)
        assert driver.get("clock_hz") == 1.25e9
        driver.set("trigger_source", "INT")
        assert driver.readback(1).size == 0  # an empty channel
        codes = (np.arange(4096) * 7 % 4096).astype("<u2")
        codes[10] = 0x0A  # a newline byte in the data
        driver.upload(1, codes)
        assert np.array_equal(driver.readback(1), codes)
        driver.run()
        assert driver.get("running") is True
        driver.stop()
        assert driver.get("running") is False
        with pytest.raises(RuntimeError, match="-222"):
            driver.set("clock_hz", 9e12)
        with pytest.raises(ValueError):
            driver.set("running", True)
    finally:
        driver.close()


def test_the_driver_skeleton_refuses_a_program_without_cards(start_program):
    program = start_program(cards=())
    with pytest.raises(RuntimeError, match="no card"):
        skeleton_class()(port=program.port)
