"""orx2500-cmd: sends a command file to the Orx2500 automation server through
its spool, waits for the reply, prints it and tells by its exit status how it
went:

  0   everything was done: the file ran to its end ("ok" or "unload"), every
      call answered status 0 and no line did nothing
  1   an error ended the file, a call failed, or a line did nothing
  2   no server took the file, or it took it and sent no reply
  3   the server ran the file, but its full reply could not be written (a full
      disk): how the run ended is printed, the calls' statuses are unknown
  64  a usage error (a bad option, an input that cannot be read)

orx2500-cmd --cards lists the cards the running server sees, with their state,
and changes nothing (it sends an empty command file): 0 when it sees a card,
1 when it sees none, 2 when no server answered.
"""
import argparse
import json
import os
import signal
import sys

from . import __version__
from .client import Orx2500, Orx2500Timeout, STATUS_MEANINGS, did_nothing

OK, FAILED, NO_REPLY, INCOMPLETE, USAGE = 0, 1, 2, 3, 64


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(USAGE, "%s: %s\n" % (self.prog, message))


def _problems(reply):
    """What the reply says was not done, one text per problem."""
    out = []
    err = reply.get("error")
    if err:
        out.append("%s%s" % ("line %d: " % err["line"] if err.get("line") else "", err["message"]))
    for c in reply.get("calls", []):
        status = c.get("status", 0)
        if status:
            out.append("line %d: %s on card %d answered status %d (%s)" % (
                c["line"], c["call"], c["card"], status, STATUS_MEANINGS.get(status, "unknown status")))
        elif c.get("call") == "Orx2500_SetClkRate" and not c.get("actual_hz"):
            out.append("line %d: the clock rate was not accepted" % c["line"])
    for n in reply.get("notes", []):
        if did_nothing(n):
            out.append("line %d: %s" % (n["line"], n["message"]))
    if reply.get("calls_unlisted") or reply.get("notes_unlisted"):
        out.append("the reply lists only part of the calls and notes; check them in the server's terms")
    return out


def _card_line(card):
    """One card of the reply's "cards", as one line for a person."""
    clock = card.get("clock_hz")
    state = [
        "open" if card.get("open") else "not open",
        "running" if card.get("running") else "stopped",
        "clock %.6g GHz" % (clock / 1e9) if clock else "clock not set",
        "external trigger" if card.get("external_trigger") else "internal trigger",
        "powered" if card.get("powered", True) else "powered down",
        "calibration %s" % card.get("calibration", "unknown"),
    ]
    return "card %d: %s (%s, serial %s): %s" % (
        card["card"], card.get("description", ""), card.get("model", "?"), card.get("serial") or "none",
        ", ".join(state))


def _print_cards(cards, folder):
    for card in cards:
        print(_card_line(card))
    if not cards:
        print("orx2500-cmd: the server in %s sees no Orx card" % folder, file=sys.stderr)
        return FAILED
    return OK


def main(argv=None):
    parser = _Parser(
        prog="orx2500-cmd",
        description="Send a command file to the Orx2500 automation server and print its reply.",
        epilog="Exit status: 0 everything was done, 1 an error, a failed call or a line that did "
               "nothing, 2 no server took the file or no reply came, 3 ran but the full reply could "
               "not be written, 64 a usage error.")
    parser.add_argument("file", nargs="?", help='the command lines, or "-" for standard input')
    parser.add_argument("--cards", action="store_true",
                        help="list the cards the running server sees and their state; changes nothing")
    parser.add_argument("-C", "--directory", default=".",
                        help="the server's working directory (default: the current one)")
    parser.add_argument("-t", "--timeout", type=float, default=10.0,
                        help="seconds to wait for the server to take the file (default 10)")
    parser.add_argument("--reply-timeout", type=float, default=300.0,
                        help="seconds to wait for the reply once the file is taken (default 300)")
    parser.add_argument("--version", action="version", version="%(prog)s " + __version__)
    args = parser.parse_args(argv)
    if (args.file is None) != args.cards:
        parser.error("give a command file (or -), or --cards")
    folder = os.path.abspath(args.directory)
    try:
        if args.cards:
            data = b""  # an empty command file: the cards' state, nothing changed
        elif args.file == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(args.file, "rb") as f:
                data = f.read()
    except OSError as e:
        print("orx2500-cmd: cannot read the command lines: %s" % e, file=sys.stderr)
        return USAGE
    if not os.path.isdir(folder):
        print("orx2500-cmd: %s is no folder" % folder, file=sys.stderr)
        return USAGE
    client = Orx2500(folder, timeout=args.timeout, reply_timeout=args.reply_timeout)
    try:
        reply = client.send(data)
        if args.cards and not reply.get("reply_incomplete"):
            return _print_cards(reply["cards"], folder)
    except Orx2500Timeout as e:
        print("orx2500-cmd: %s" % e, file=sys.stderr)
        return NO_REPLY
    except OSError as e:  # the folder cannot be written
        print("orx2500-cmd: cannot send to the server in %s: %s" % (folder, e), file=sys.stderr)
        return NO_REPLY
    except KeyboardInterrupt:
        print("orx2500-cmd: interrupted; a file no server had taken was taken back", file=sys.stderr)
        return 128 + signal.SIGINT
    try:
        json.dump(reply, sys.stdout, indent=1)
        sys.stdout.write("\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (| head): no traceback; standard output is done.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    if reply.get("reply_incomplete"):
        print("orx2500-cmd: ran, the full reply could not be written (%s); the run ended %r" % (
            reply.get("reply_error", ""), reply.get("result")), file=sys.stderr)
        return INCOMPLETE
    # What the server knows is wrong with a card the file called: a warning
    # (a call that could not reach its card has a note, and fails, above).
    called = {c.get("card") for c in reply.get("calls", [])}
    for card in reply.get("cards", []):
        if card.get("card") in called and card.get("problems"):
            print("orx2500-cmd: warning: card %d: %s" % (card["card"], "; ".join(card["problems"])),
                  file=sys.stderr)
    problems = _problems(reply)
    for p in problems:
        print("orx2500-cmd: %s" % p, file=sys.stderr)
    return FAILED if problems else OK


if __name__ == "__main__":
    sys.exit(main())
