"""The version of the project this client belongs to.

Installed, the package holds _version.py, made by CMake from the project's
version; run from the source tree, the same version is read from the
project's CMakeLists.txt, so there is one place that says it.
"""
import os
import re


def project_version():
    try:
        from ._version import VERSION
        return VERSION
    except ImportError:
        pass
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "CMakeLists.txt")
    try:
        with open(top, encoding="utf-8") as f:
            found = re.search(r"^project\(orx2500 VERSION ([0-9][0-9.]*)", f.read(), re.M)
    except OSError:
        found = None
    if not found:
        raise ImportError("orx2500: no _version.py and no project CMakeLists.txt at %s to take the version from"
                          % os.path.normpath(top))
    return found.group(1)
