"""Python client of the Orx2500 automation server.

    from orx2500 import Orx2500
    awg = Orx2500("/path/to/the/server/folder")
    awg.open(1); awg.initialize(1)
    rate = awg.set_clock(1, 2.0e9)
    awg.download(1, [2047 + int(2047 * math.sin(i / 10)) for i in range(4096)])
    awg.run(1)
"""
from ._project_version import project_version as _project_version  # noqa: E402

# The project's version (CMakeLists.txt); installed, a file made from it.
__version__ = _project_version()

from .client import (COMMAND_FILE, REPLY_FILE, SPOOL_FOLDER, STATUS_MEANINGS, Batch, Orx2500,  # noqa: E402
                     Orx2500Error, Orx2500ReplyIncomplete, Orx2500Timeout, Orx2500Warning, Pending,
                     server_alive)

__all__ = ["Orx2500", "Orx2500Error", "Orx2500ReplyIncomplete", "Orx2500Timeout", "Orx2500Warning", "Pending", "Batch",
           "COMMAND_FILE", "REPLY_FILE", "SPOOL_FOLDER", "STATUS_MEANINGS", "server_alive"]
