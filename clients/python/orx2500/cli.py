"""orx2500-cmd: drops a command file for the automation server, waits for its
reply, prints it and exits 0 (the file ran: "ok" or "unload"), 1 (it ended with
an error) or 2 (no server took it, or the input could not be read)."""
import argparse
import json
import sys

from .client import Orx2500, Orx2500Timeout

OK, ERROR, NOT_DELIVERED = 0, 1, 2


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="orx2500-cmd",
        description="Send a command file to the Orx2500 automation server and print its reply.",
        epilog="Exit status: 0 the file ran, 1 it ended with an error, 2 no server took it.")
    parser.add_argument("file", help='the command lines, or "-" for standard input')
    parser.add_argument("-C", "--directory", default=".",
                        help="the server's working directory (default: the current one)")
    parser.add_argument("-t", "--timeout", type=float, default=10.0,
                        help="seconds to wait for the server to take the file (default 10)")
    args = parser.parse_args(argv)
    try:
        if args.file == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(args.file, "rb") as f:
                data = f.read()
    except OSError as e:
        print("orx2500-cmd: %s" % e, file=sys.stderr)
        return NOT_DELIVERED
    client = Orx2500(args.directory, timeout=args.timeout)
    try:
        reply = client.send(data)
    except Orx2500Timeout as e:
        print("orx2500-cmd: %s" % e, file=sys.stderr)
        return NOT_DELIVERED
    except OSError as e:  # the folder cannot be written
        print("orx2500-cmd: %s" % e, file=sys.stderr)
        return NOT_DELIVERED
    json.dump(reply, sys.stdout, indent=1)
    sys.stdout.write("\n")
    if reply.get("error"):
        err = reply["error"]
        where = "line %d: " % err["line"] if err.get("line") else ""
        print("orx2500-cmd: %s%s" % (where, err["message"]), file=sys.stderr)
        return ERROR
    return OK


if __name__ == "__main__":
    sys.exit(main())
