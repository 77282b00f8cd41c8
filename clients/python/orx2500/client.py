"""Client of the Orx2500 automation server (``orx2500_gui`` in API mode).

The server takes requests from its spool folder ``orx_spool`` (each a file of
its own, answered by a reply file of its own) and the single command file
``orx_cmd.txt``. This module writes the command lines and the waveform and list
files they name, drops each request into the spool under a name no other
client uses (written aside, renamed into place), waits for its reply, removes
it and turns it into return values, exceptions and warnings. Against a server
without a spool it falls back to the single command file, which serves one
client at a time.

Files are created with ``O_EXCL | O_NOFOLLOW``: nothing planted in the folder
is written through, and several objects and threads never share a name.

Standard library only; numpy arrays are accepted wherever samples are. Waveforms
travel as .npy files (``orx2500.waveform``), which the server reads without a
text conversion.
"""
import ctypes
import errno
import fcntl
import itertools
import json
import math
import os
import secrets
import socket
import struct
import threading
import time
import warnings

from . import waveform

COMMAND_FILE = "orx_cmd.txt"
REPLY_FILE = "orx_cmd_reply.json"
SPOOL_FOLDER = "orx_spool"
LOCK_FILE = "orx_cmd.lock"
RUNNING_FILE = "Orx_CMD_Running.txt"
# The last line of a single-file request: the server answers it as the reply's
# "request", so two clients sending the same lines are told apart.
REQUEST_KEYWORD = "#orx_request"

# What the status codes of the card API mean (0 is success).
STATUS_MEANINGS = {
    0: "ok",
    1: "invalid handle",
    2: "device not found",
    3: "device not opened",
    4: "I/O error",
    5: "insufficient resources",
    6: "invalid parameter",
    7: "invalid baud rate",
    8: "device not opened for erase",
    9: "device not opened for write",
    10: "failed to write device",
    11: "EEPROM read failed",
    12: "EEPROM write failed",
    13: "EEPROM erase failed",
    14: "EEPROM not present",
    15: "EEPROM not programmed",
    16: "invalid arguments",
    17: "not supported",
    18: "other error",
    100: "no card of the family attached",
    101: "card number above the number of attached cards",
    200: "card not open",
    202: "register number above 10",
}

_INT32 = (-(2 ** 31), 2 ** 31 - 1)


class Orx2500Error(Exception):
    """The server reported a failure.

    ``line`` is the command file's line (from 1) that failed, ``text`` that
    line, ``message`` the server's message; ``call`` and ``status`` are set when
    a card API call answered a non-zero status; ``reply`` is the whole reply.
    """

    def __init__(self, message, line=None, text=None, call=None, status=None, reply=None):
        super().__init__(message if line is None else "line %d: %s" % (line, message))
        self.message = message
        self.line = line
        self.text = text
        self.call = call
        self.status = status
        self.reply = reply


class Orx2500Timeout(Orx2500Error):
    """No reply came. ``taken`` tells the two cases apart: False, no server took
    the request (it was taken back and will never run); True, a server took it
    and then sent no reply in time, or died before replying (``server_alive``
    says which, from the server's lock)."""

    def __init__(self, message, taken=False, server_alive=None):
        super().__init__(message)
        self.taken = taken
        self.server_alive = server_alive


class Orx2500ReplyIncomplete(Orx2500Error):
    """The server ran the request, but its full reply could not be written (a
    full disk): ``result`` is how the run ended ("ok", "error", "unload"), the
    calls' statuses and the notes are unknown; ``reason`` is why."""

    def __init__(self, reply):
        self.result = reply.get("result")
        self.reason = reply.get("reply_error", "")
        super().__init__("ran, the full reply could not be written (%s); the run ended %r" % (
            self.reason, self.result), reply=reply)


class Orx2500Warning(UserWarning):
    """A note of the server on a call that did its work, but not all as asked."""


# Notes that say a line did nothing at all: with check on they raise. The
# server marks them ("did_nothing"); a server from before that mark is read by
# the words its messages end with ("nothing done", "nothing reached a card",
# "nothing written", "the line does nothing"), never by a file name in them.
_NOTHING_ENDINGS = ("nothing done", "nothing written", "the line does nothing")


def did_nothing(note):
    if "did_nothing" in note:
        return bool(note["did_nothing"])
    message = note["message"]
    return message.endswith(_NOTHING_ENDINGS) or "; nothing reached" in message


def server_alive(workdir):
    """True while an automation server holds the lock of ``workdir``.

    Only asks (F_GETLK): taking the lock, even briefly, could turn away a
    server starting at that moment.
    """
    try:
        fd = os.open(os.path.join(workdir, LOCK_FILE), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return False  # no lock file: no server (a server removes it only as it ends)
    try:
        query = struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, query)
        return struct.unpack("hhqqi", answer[:len(query)])[0] != fcntl.F_UNLCK
    except OSError:
        return False
    finally:
        os.close(fd)


def server_pid(workdir):
    """The process id of the automation server that holds the lock of
    ``workdir`` (as text), or None while none does."""
    if not server_alive(workdir):
        return None
    try:
        with open(os.path.join(workdir, LOCK_FILE), "rb") as f:
            return f.read(32).decode(errors="replace").strip() or None
    except OSError:
        return None


def _rename_no_replace(source, target):
    """Renames ``source`` to ``target`` unless ``target`` exists (FileExistsError).

    renameat2(RENAME_NOREPLACE) where the kernel and file system have it, else
    a hard link and the removal of ``source``; never replaces a file.
    """
    libc = _libc()
    if libc is not None:
        if libc.renameat2(-100, os.fsencode(source), -100, os.fsencode(target), 1) == 0:
            return
        err = ctypes.get_errno()
        if err == errno.EEXIST:
            raise FileExistsError(err, os.strerror(err), target)
        if err not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSUP):
            raise OSError(err, os.strerror(err), target)
    os.link(source, target)
    os.remove(source)


_LIBC = []


def _libc():
    if not _LIBC:
        try:
            lib = ctypes.CDLL(None, use_errno=True)
            lib.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
            _LIBC.append(lib)
        except (OSError, AttributeError):
            _LIBC.append(None)
    return _LIBC[0]


def _create_exclusive(path, data):
    """Writes a new file; never follows a link, never replaces anything."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    try:
        with os.fdopen(fd, "wb") as f:
            fd = None
            for chunk in data if isinstance(data, (list, tuple)) else (data,):
                f.write(chunk)
    except BaseException:
        if fd is not None:
            os.close(fd)
        try:
            os.remove(path)
        except OSError:
            pass
        raise


class Pending:
    """The result of a call made inside a batch; ``value`` is set when the batch ends."""

    def __init__(self):
        self.value = None
        self.done = False

    def __repr__(self):
        return "Pending(%r)" % (self.value,) if self.done else "Pending(<batch not sent>)"


def _int(value, what, low=_INT32[0], high=_INT32[1]):
    if isinstance(value, bool) or not isinstance(value, int):
        if hasattr(value, "__index__"):  # numpy integers
            value = value.__index__()
        else:
            raise TypeError("%s must be an integer, not %r" % (what, value))
    if not low <= value <= high:
        raise ValueError("%s %d is outside %d to %d" % (what, value, low, high))
    return value


def _flag(value):
    return "1" if value else "0"


class _Entry:
    def __init__(self, line, call, extract, pending):
        self.line = line
        self.call = call        # the card API call the line makes, or None
        self.extract = extract  # reply, line number -> value
        self.pending = pending
        self.tolerate = ()      # statuses that are no failure for this call


class Batch:
    """Collects calls and sends them as one command file when the block ends."""

    def __init__(self, client):
        self._client = client
        self._entries = []
        self._files = []

    def __enter__(self):
        if self._client._batch is not None:
            raise RuntimeError("batches do not nest")
        self._client._batch = self
        return self._client

    def __exit__(self, kind, value, traceback):
        self._client._batch = None
        if kind is not None:
            self._client._remove(self._files)
            return False
        self._client._run(self._entries, self._files)
        return False


class Orx2500:
    """The cards of one automation server, reached through its working directory.

    ``workdir`` is the server's working directory: waveform and list files are
    written there and named relative to it. ``timeout`` is how long to wait for
    the server to take a command file; ``reply_timeout`` how long to wait for
    the reply once it has (a large download takes seconds). With ``check``
    true (the default) a non-zero status of any card API call raises
    ``Orx2500Error``; the reply's error always does.
    """

    def __init__(self, workdir=".", timeout=10.0, reply_timeout=300.0, check=True, spool=None):
        self.workdir = os.path.abspath(workdir)
        # None: the spool when the server has one; False: always the single file.
        self.spool = spool
        self.timeout = timeout
        self.reply_timeout = reply_timeout
        self.check = check
        self.last_reply = None
        self._local = threading.local()  # each thread's batch
        # Names no other object, thread, process or machine uses; numbered so
        # the server keeps one object's requests in the order they were sent.
        self._stem = "%s-%d-%s" % (_host_word(), os.getpid(), secrets.token_hex(4))
        self._serial = itertools.count(1)
        self._single_lock = threading.Lock()

    @property
    def _batch(self):
        return getattr(self._local, "batch", None)

    @_batch.setter
    def _batch(self, value):
        self._local.batch = value

    def _next_name(self):
        return "%s-%012d" % (self._stem, next(self._serial))

    # ---- commands -------------------------------------------------------------

    def open(self, card=1):
        """Opens card ``card``; returns the status. A card that is open already
        (the server opens every card at its start) answers 0."""
        card = _int(card, "card")
        return self._call("Open %d" % card, "Orx2500_Open", extract=self._open_status, tolerate=(3,))

    def close(self, card=1):
        return self._call("Close %d" % _int(card, "card"), "Orx2500_Close")

    def initialize(self, card=1):
        return self._call("Initialize %d" % _int(card, "card"), "Orx2500_Initialize")

    def set_clock(self, card, hz):
        """Sets the D/A clock; returns the rate actually produced, in Hz."""
        hz = float(hz)
        if not math.isfinite(hz) or hz <= 0:
            raise ValueError("clock rate must be a positive number of Hz, not %r" % hz)
        return self._call("SetClkRate %d %r" % (_int(card, "card"), hz), "Orx2500_SetClkRate",
                          extract=self._actual_rate)

    def external_reference(self, card, on=True):
        """Chooses the external 10 MHz reference (or the internal one); re-initializes the card."""
        return self._call("Ext10MHz %d %s" % (_int(card, "card"), _flag(on)), "Orx2500_Ext10MHz")

    def external_trigger(self, card, on=True):
        """Chooses the external trigger input (or the internal trigger)."""
        return self._call("SelExtTrig %d %s" % (_int(card, "card"), _flag(on)), "Orx2500_SelExtTrig")

    def run(self, card=1, trigger=True):
        """Starts playback; ``trigger`` fires a software trigger right after."""
        return self._call("Run %d %s" % (_int(card, "card"), _flag(trigger)), "Orx2500_Run")

    def stop(self, card=1):
        return self._call("Stop %d" % _int(card, "card"), "Orx2500_Stop")

    def soft_trigger(self, card=1):
        return self._call("SoftTrigger %d" % _int(card, "card"), "Orx2500_SoftTrigger")

    def place_marker2(self, card, position):
        """Puts marker 2 at ``position`` (-3 or above)."""
        return self._call("Place_MRK2 %d %d" % (_int(card, "card"), _int(position, "position", -3)),
                          "Orx2500_Place_MRK2")

    def marker2_debug(self, card, on=True):
        return self._call("Debug %d %s" % (_int(card, "card"), _flag(on)), "Orx2500_Debug")

    def power_down(self):
        """Powers down card 1 (the command acts on card 1 only)."""
        return self._call("PWR_DWN", "Orx2500_PWR_DWN")

    def download(self, card, samples, channel=1, loops=0, pad_begin=2047, pad_end=2047, ctrl_bit22=0,
                 full_scale=False):
        """Downloads one segment of ``samples`` (0 loops means forever).

        ``samples`` are integer codes 0 to 65535 (a numpy array or any sequence);
        with ``full_scale`` true they are values from -1.0 to 1.0, mapped onto
        the card's code range (see ``orx2500.waveform``).
        """
        card = _int(card, "card")
        name, count = self._write_waveform(samples, "samples", card, full_scale)
        line = "CreateSingleSegment %d %d %d %d %d %d %s %d" % (
            card, _int(channel, "channel"), count, _int(loops, "loops", 0),
            _int(pad_begin, "pad_begin", 0), _int(pad_end, "pad_end", 0), name,
            _int(ctrl_bit22, "ctrl_bit22"))
        return self._call(line, "Orx2500_CreateSingleSegment", files=[name])

    def segments(self, card, segments, channel=1, pad_begin=2047, pad_end=2047, loop_forever=False,
                 full_scale=False):
        """Downloads a sequence of segments, each ``(samples, loops, wait_for_trigger)``.

        The samples are as for ``download``, ``full_scale`` likewise.
        """
        card = _int(card, "card")
        items = list(segments)
        if not items:
            raise ValueError("segments: at least one segment is needed")
        files, rows = [], []
        try:
            for k, item in enumerate(items):
                samples, loops, wait = item
                name, count = self._write_waveform(samples, "segment %d" % k, card, full_scale)
                files.append(name)
                rows.append("%s %d %d %s" % (name, count, _int(loops, "loops", 0), _flag(wait)))
            listing = self._write_text("\n".join(rows) + "\n")
            files.append(listing)
        except BaseException:
            self._remove(files)
            raise
        line = "CreateSegments %d %d %d %d %d %s %s" % (
            card, _int(channel, "channel"), len(items), _int(pad_begin, "pad_begin", 0),
            _int(pad_end, "pad_end", 0), listing, _flag(loop_forever))
        return self._call(line, "Orx2500_CreateSegments", files=files)

    def state(self):
        """The cards as the server sees them (an empty command file changes nothing)."""
        if self._batch is not None:
            pending = Pending()
            self._batch._entries.append(_Entry(None, None, lambda reply, n: reply["cards"], pending))
            return pending
        return self.send("")["cards"]

    def unload(self):
        """Closes the server (and its cards)."""
        return self._call("unload_api", None)

    def execute(self, text):
        """Runs command lines as written; returns the reply, raising as the methods do."""
        if self._batch is not None:
            raise RuntimeError("execute() sends a file of its own; not inside a batch")
        # "*": every call of the line has its status checked.
        entries = [_Entry(line, "*", None, Pending()) for line in text.splitlines()]
        return self._run(entries, [])

    def batch(self):
        """``with client.batch():`` sends the calls of the block as one command file.

        Inside the block the methods return ``Pending`` objects whose ``value``
        is set when the block ends.
        """
        return Batch(self)

    # ---- the command file and its reply --------------------------------------

    def send(self, text):
        """Sends ``text`` as one request and returns its reply (a dict), unchecked.

        Through the spool when the server has one, else as the single command
        file. ``Orx2500Timeout`` when no reply came (see its ``taken``).
        """
        data = text.encode() if isinstance(text, str) else bytes(text)
        deadline = time.monotonic() + self.timeout
        if self.spool is True or (self.spool is None and self._spool_served(deadline)):
            reply = self._send_spool(data)
        else:
            with self._single_lock:  # the single file serves one request at a time
                reply = self._send_single(data, deadline)
        self.last_reply = reply
        return reply

    def _spool_served(self, deadline):
        """Whether the spool is the way in. A server makes its spool before its
        indicator file: an indicator without a spool is a server that serves the
        single file only. While no server is there yet, or one holds the lock and
        has made neither, the spool is waited for (until ``deadline``): clients
        that come before their server would otherwise all take the single file,
        whose one reply each next request replaces."""
        folder = os.path.join(self.workdir, SPOOL_FOLDER)
        while True:
            if os.path.isdir(folder) and not os.path.islink(folder):
                return True
            if os.path.exists(os.path.join(self.workdir, RUNNING_FILE)):
                return False
            if time.monotonic() > deadline:
                return False  # no server came: the single file is placed and taken back
            time.sleep(0.005)

    def _send_spool(self, data):
        spool = os.path.join(self.workdir, SPOOL_FOLDER)
        name = self._next_name()
        request = os.path.join(spool, name + ".cmd")
        reply_path = os.path.join(spool, name + ".reply.json")
        aside = os.path.join(spool, "." + name + ".part")
        claimed = os.path.join(spool, "." + name + ".taken")
        _create_exclusive(aside, data)
        sent_to = server_pid(self.workdir)
        try:
            os.rename(aside, request)
        except BaseException:
            _remove_quietly(aside)
            raise
        start = time.monotonic()
        taken_at = None
        next_alive_check = start + 0.5
        next_claim_check = start
        pause = 0.0001
        try:
            while True:
                reply = self._read_reply(reply_path)
                if reply is not None:
                    _remove_quietly(reply_path)
                    return reply
                now = time.monotonic()
                if taken_at is None and not os.path.lexists(request):
                    taken_at = now
                    next_alive_check = now + 0.5
                if taken_at is None and now - start > self.timeout:
                    if self._take_back(request):
                        alive = server_alive(self.workdir)
                        raise Orx2500Timeout(
                            ("the automation server in %s took no request within %g s (busy with a long one, or "
                             "stopped); this one was taken back" if alive else
                             "no automation server took the request in %s within %g s (no server holds its "
                             "lock); it was taken back") % (spool, self.timeout),
                            taken=False, server_alive=alive)
                    taken_at = now  # taken in the meantime: wait for the reply
                if taken_at is not None and now >= next_claim_check:
                    # The server keeps its claim until the reply is there: with
                    # neither, under a server other than the one sent to (a
                    # server from before that rule removes its claim at once),
                    # the server that took it ended before answering.
                    next_claim_check = now + 0.01
                    if (not os.path.lexists(claimed) and self._read_reply(reply_path) is None
                            and server_pid(self.workdir) != sent_to):
                        raise Orx2500Timeout(
                            "the server in %s took the request but ended before replying (its claim was removed by a "
                            "server started after it); it may have run in part, whole or not at all" % self.workdir,
                            taken=True, server_alive=False)
                if taken_at is not None:
                    alive = None
                    if now >= next_alive_check:  # the lock tells whether the server still lives
                        next_alive_check = now + 1.0
                        alive = server_alive(self.workdir)
                    if alive is False and self._read_reply(reply_path) is None:
                        raise Orx2500Timeout(
                            "the server in %s took the request but ended before replying" % self.workdir,
                            taken=True, server_alive=False)
                    if now - taken_at > self.reply_timeout:
                        raise Orx2500Timeout(
                            "the server in %s took the request but sent no reply within %g s" % (
                                self.workdir, self.reply_timeout), taken=True, server_alive=True)
                time.sleep(pause)
                if now - start > 0.01:
                    pause = 0.001 if now - start < 1.0 else 0.01
        except BaseException:
            # Ctrl-C, a timeout: a request no server has taken is taken back,
            # so it cannot run later.
            if taken_at is None:
                self._take_back(request)
            raise

    @staticmethod
    def _take_back(request):
        """True when the request was still there and is now gone unrun."""
        try:
            os.remove(request)
            return True
        except FileNotFoundError:
            return False

    def _send_single(self, data, deadline):
        name = self._next_name()
        if data and not data.endswith((b"\n", b"\r")):
            data += b"\n"
        data += ("%s %s\n" % (REQUEST_KEYWORD, name)).encode()
        command = os.path.join(self.workdir, COMMAND_FILE)
        reply_path = os.path.join(self.workdir, REPLY_FILE)
        aside = os.path.join(self.workdir, ".orx_cmd.%s.tmp" % name)
        _create_exclusive(aside, data)
        ours = os.stat(aside).st_ino
        # Placed only where no file is: another client's file is never replaced,
        # and is waited for while the server takes it.
        pause = 0.0005
        try:
            while True:
                try:
                    _rename_no_replace(aside, command)
                    break
                except FileExistsError:
                    if time.monotonic() > deadline:
                        raise Orx2500Timeout(
                            "%s in %s stayed taken by another client's file for %g s; this one was not sent" % (
                                COMMAND_FILE, self.workdir, self.timeout),
                            taken=False, server_alive=server_alive(self.workdir))
                    time.sleep(pause)
                    pause = min(pause * 2, 0.01)
        except BaseException:
            _remove_quietly(aside)
            raise
        placed_under = server_pid(self.workdir)
        taken_under = None
        start = time.monotonic()
        taken_at = None
        next_server_check = start
        pause = 0.0001
        while True:
            now = time.monotonic()
            if taken_under is not None and now >= next_server_check:
                # One server held the lock from the placing to the taking, so
                # it took the file; once it no longer holds the lock, no reply
                # will come (read below once more, in case it came as it ended).
                next_server_check = now + 0.01
                if server_pid(self.workdir) != taken_under and not self._our_reply(self._read_reply(reply_path), name):
                    raise Orx2500Timeout(
                        "the server in %s took %s but ended before replying; it may have run in part, whole or "
                        "not at all" % (self.workdir, COMMAND_FILE), taken=True, server_alive=False)
            reply = self._read_reply(reply_path)
            # Ours by its request name; a claim ("running") is not the answer yet.
            if self._our_reply(reply, name):
                if reply.get("left_in_place") and self._placed_there(command, ours):
                    # The server could not delete it (a sticky folder): ours to remove,
                    # so that the next file can come.
                    _remove_quietly(command)
                return reply
            now = time.monotonic()
            if taken_at is None and not self._placed_there(command, ours):
                taken_at = now
                taken_by = server_pid(self.workdir)
                if taken_by is not None and taken_by == placed_under:
                    taken_under = taken_by
            if taken_at is None and now > deadline:
                if self._take_back_single(command, aside, ours):
                    raise Orx2500Timeout(
                        "no automation server took %s in %s within %g s" % (COMMAND_FILE, self.workdir, self.timeout),
                        taken=False, server_alive=server_alive(self.workdir))
                taken_at = now  # taken in the meantime: wait for the reply
            if taken_at is not None and now - taken_at > self.reply_timeout:
                alive = server_alive(self.workdir)
                raise Orx2500Timeout("the server in %s took %s but %s" % (
                    self.workdir, COMMAND_FILE,
                    "sent no reply within %g s" % self.reply_timeout if alive else "ended before replying"),
                    taken=True, server_alive=alive)
            time.sleep(pause)
            # Short pauses while a reply is likely soon, then less busy waiting.
            if now - start > 0.01:
                pause = 0.001 if now - start < 1.0 else 0.01

    @staticmethod
    def _our_reply(reply, name):
        return reply is not None and reply.get("request") == name and reply.get("result") != "running"

    @staticmethod
    def _placed_there(command, inode):
        """Whether our file is still under the command file's name (a server that
        cannot delete it leaves it there: then only its reply tells)."""
        try:
            return os.lstat(command).st_ino == inode
        except FileNotFoundError:
            return False

    @staticmethod
    def _take_back_single(command, aside, inode):
        """True when our file was still there and is now gone unrun; another
        client's file found there is put back."""
        try:
            os.rename(command, aside)
        except FileNotFoundError:
            return False
        if os.lstat(aside).st_ino == inode:
            os.remove(aside)
            return True
        try:
            _rename_no_replace(aside, command)  # not ours: back where it was
        except FileExistsError:
            pass  # a third file is there now; the one taken stays aside, unrun
        return False

    @staticmethod
    def _read_reply(path):
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            return None  # not there yet (or not a file the server wrote)
        try:
            with os.fdopen(fd, "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except ValueError:
            return None  # replaced while being read: look again

    # ---- calls and batches ----------------------------------------------------

    def _call(self, line, call, extract=None, files=(), tolerate=()):
        pending = Pending()
        entry = _Entry(line, call, extract or self._status, pending)
        entry.tolerate = tolerate
        if self._batch is not None:
            self._batch._entries.append(entry)
            self._batch._files.extend(files)
            return pending
        self._run([entry], list(files))
        return pending.value

    def _run(self, entries, files):
        lines = [e.line for e in entries if e.line is not None]
        try:
            reply = self.send("".join(line + "\n" for line in lines))
        finally:
            self._remove(files)
        if reply.get("reply_incomplete"):
            raise Orx2500ReplyIncomplete(reply)
        error = reply.get("error")
        if error:
            raise Orx2500Error(error["message"], line=error["line"] or None, text=error["text"], reply=reply)
        number = 0
        for e in entries:
            if e.line is not None:
                number += 1
            if e.line is not None and self.check:
                for note in reply.get("notes", []):
                    if note["line"] == number and did_nothing(note):
                        raise Orx2500Error(note["message"], line=number, text=e.line, reply=reply)
            if e.call is not None and self.check:
                for c in reply.get("calls", []):
                    if c["line"] == number and c.get("status", 0) not in (0,) + tuple(e.tolerate):
                        raise Orx2500Error(
                            "%s on card %d answered status %d (%s)" % (
                                c["call"], c["card"], c["status"],
                                STATUS_MEANINGS.get(c["status"], "unknown status")),
                            line=number, text=e.line, call=c["call"], status=c["status"], reply=reply)
            if e.extract is not None:
                e.pending.value = e.extract(reply, number)
            e.pending.done = True
        for note in reply.get("notes", []):
            if not (self.check and did_nothing(note)):
                warnings.warn("line %d: %s" % (note["line"], note["message"]), Orx2500Warning, stacklevel=4)
        # What the server knows is wrong with a card this request called.
        called = {c.get("card") for c in reply.get("calls", [])}
        for card in reply.get("cards", []):
            if card.get("card") in called and card.get("problems"):
                warnings.warn("card %d: %s" % (card["card"], "; ".join(card["problems"])), Orx2500Warning,
                              stacklevel=4)
        return reply

    def _open_status(self, reply, number):
        status = self._status(reply, number)
        if status == 3:
            # "device not opened" from the driver: open already, which is what was asked.
            for c in reply.get("calls", []):
                if c["line"] == number:
                    card = c["card"]
                    if any(k.get("card") == card and k.get("open") for k in reply.get("cards", [])):
                        return 0
            if self.check:
                raise Orx2500Error("Orx2500_Open answered status 3 (device not opened)", line=number,
                                   call="Orx2500_Open", status=3, reply=reply)
        return status

    def _status(self, reply, number):
        for c in reply.get("calls", []):
            if c["line"] == number:
                return c["status"]
        return None

    def _actual_rate(self, reply, number):
        for c in reply.get("calls", []):
            if c["line"] == number:
                rate = c.get("actual_hz", 0)
                if self.check and not rate:
                    raise Orx2500Error("the clock rate was not accepted (25 MHz to 6 GHz)",
                                       line=number, call=c["call"], reply=reply)
                return rate
        return None

    # ---- files the commands name ----------------------------------------------

    def _new_name(self, extension):
        return "orx2500py_%s%s" % (self._next_name(), extension)

    def _write_text(self, text):
        name = self._new_name(".txt")
        _create_exclusive(os.path.join(self.workdir, name), text.encode())
        return name

    def _write_waveform(self, samples, what, card, full_scale):
        """Checks the samples and writes them as a .npy file; returns its name and the count.

        Nothing is written when the samples are refused.
        """
        code_bits = self._full_scale_bits(card) if full_scale else None
        count, header, data = waveform.encode(samples, what, code_bits)
        name = self._new_name(".npy")
        _create_exclusive(os.path.join(self.workdir, name), [header, data])
        return name, count

    def _full_scale_bits(self, card):
        """The code bits of card ``card``'s model, from the cards of the last reply."""
        facts = self._card_facts(card)
        if facts.get("pattern_generator"):
            raise ValueError("card %d is an %s, a pattern generator: full_scale maps analog values, "
                             "give its line patterns as integer codes" % (card, facts.get("model")))
        return facts["code_bits"]

    def _card_facts(self, card):
        for attempt in range(2):
            if self.last_reply is not None:
                for c in self.last_reply.get("cards", []):
                    if c.get("card") == card and "code_bits" in c:
                        return c
            if attempt == 0:
                self.send("")  # no reply yet told of this card: ask for the cards' state
        raise Orx2500Error("the server knows no card %d" % card, reply=self.last_reply)

    def _remove(self, names):
        for name in names:
            _remove_quietly(os.path.join(self.workdir, name))


def _remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def _host_word():
    """The host name as a file-name word (clients on several machines may share a folder)."""
    name = socket.gethostname().split(".")[0] or "host"
    return "".join(ch if ch.isalnum() or ch in "_" else "_" for ch in name)[:32]
