"""The checker of the automation stress run (stress_driver.py): reads what
reached the card from its USB traces (ORX_USB_TRACE, one file per server run)
and holds it against what each client was told.

Every call of the run is a `Place_MRK2 1 ID` with an ID used once in the whole
run, so each one is a register-7 write of ID + 3 on the wire; a waveform
`Load` sits between two of them in its request, so the bank blocks between
those two writes are that load's. A client's log has one record per request,
in the order it sent them: its lines (["id", ID] or ["load", FILE]) and what
it was told: "ok", "not_taken" (it never ran, and never will), "unknown" (a
server took it and ended before answering: it may have run, in part or whole),
or anything else, which is a fault in itself.

What must hold:
- an "ok" request's IDs reached the card exactly once, a "not_taken" one's
  never; an "unknown" one's at most once, as a prefix of its lines (a run cut
  short), all within one server's run;
- a request's IDs are contiguous on the wire (one request at a time);
- each client's IDs reached the card in the order it sent them;
- every ID on the wire belongs to some request;
- each load that reached the card between its two IDs is one whole version of
  its file (the bank blocks of a reference load of it); one cut by a kill is a
  beginning of one.
"""
import json
import os

MARKER_REGISTER = 7
MARKER_OFFSET = 3     # register 7 holds the position + 3
ID_BASE = 1_000_000   # IDs of the run start here; start-up writes register 7 = 3
SMALL_WRITE = 64      # the trace shows the bytes of writes up to this size


def read_trace(path):
    """The events of one server run: ("id", ID) and ("block", n, crc32) for
    each write to the card that the device took whole. A last line cut by the
    kill is dropped; any other unreadable line is a fault."""
    events, faults = [], []
    if not os.path.exists(path):
        return events, faults  # killed before it opened its trace
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    for number, raw in enumerate(lines, 1):
        if not raw:
            continue
        try:
            entry = json.loads(raw)
        except ValueError:
            if number == len(lines):  # the kill came while this line was written
                continue
            faults.append("%s line %d is not JSON: %r" % (path, number, raw[:80]))
            continue
        if entry.get("call") != "FT_Write":
            continue
        if entry["status"] != 0 or entry["written"] != entry["n"]:
            faults.append("%s line %d: a write the card did not take whole: %s" % (path, number, raw[:120]))
            continue
        if entry["n"] > SMALL_WRITE:
            events.append(("block", entry["n"], entry["crc32"]))
            continue
        data = bytes.fromhex(entry["hex"])
        if len(data) == 8 and data[:4] == bytes([0, 0, 0, MARKER_REGISTER]):
            value = int.from_bytes(data[4:], "little") - MARKER_OFFSET
            if value >= ID_BASE:
                events.append(("id", value))
    return events, faults


def reference_loads(path):
    """The bank blocks of each load of a reference run, in order: the blocks
    between one ID and the next."""
    events, faults = read_trace(path)
    assert not faults, faults
    loads = []
    for e in events:
        if e[0] == "id":
            loads.append([])
        elif loads:
            loads[-1].append(e[1:])
    return loads[:-1]  # the last ID closes the last load


def check(trace_paths, client_logs, versions):
    """Returns (faults, figures). `client_logs` maps a client's name to its
    records; `versions` maps a waveform file to {version name: blocks}."""
    faults, runs = [], []
    for path in trace_paths:
        events, bad = read_trace(path)
        runs.append(events)
        faults += bad

    # Where each ID reached the card: (run, index among the run's events).
    seen = {}
    for r, events in enumerate(runs):
        for i, e in enumerate(events):
            if e[0] == "id":
                seen.setdefault(e[1], []).append((r, i))

    owner = {}
    figures = {"requests": 0, "calls": 0, "outcomes": {}, "loads": {}, "unknown_ran": 0,
               "server_runs": len(runs)}
    for client, records in client_logs.items():
        last = None  # the place of this client's latest ID on the wire
        for rec in records:
            figures["requests"] += 1
            outcome = rec["outcome"]
            figures["outcomes"][outcome] = figures["outcomes"].get(outcome, 0) + 1
            ids = [item[1] for item in rec["lines"] if item[0] == "id"]
            figures["calls"] += len(ids)
            for i in ids:
                if i in owner:
                    faults.append("ID %d sent twice (%s and %s)" % (i, owner[i], client))
                owner[i] = client
            where = "%s request %d" % (client, rec["n"])
            counts = [len(seen.get(i, [])) for i in ids]
            if outcome == "ok":
                if counts != [1] * len(ids):
                    faults.append("%s was answered ok, but its calls reached the card %s times" % (where, counts))
            elif outcome == "not_taken":
                if any(counts):
                    faults.append("%s was reported not taken, but reached the card (%s)" % (where, counts))
            elif outcome == "unknown":
                if any(c > 1 for c in counts) or counts != sorted(counts, reverse=True):
                    faults.append("%s (taken, server ended) reached the card as %s: not a beginning, "
                                  "once" % (where, counts))
                if counts and counts[0]:
                    figures["unknown_ran"] += 1
            else:
                faults.append("%s: the client was told %r (%s)" % (where, outcome, rec.get("why", "")))
            places = [seen[i][0] for i in ids if i in seen]
            if places:
                if len({r for r, _ in places}) > 1:
                    faults.append("%s ran in two server runs: %s" % (where, places))
                elif places != sorted(places) or _ids_between(runs, places[0], places[-1]) != len(places):
                    faults.append("%s did not reach the card in one piece, in its order" % where)
                if last is not None and places[0] <= last:
                    faults.append("%s reached the card before an earlier request of its client" % where)
                last = places[-1]
            faults += _check_loads(rec, runs, seen, versions, figures, where)

    for i, places in seen.items():
        if i not in owner:
            faults.append("ID %d reached the card (%s) but no client sent it" % (i, places))
    return faults, figures


def _ids_between(runs, first, last):
    """The number of ID events from `first` to `last` (both included) in one run."""
    return sum(1 for e in runs[first[0]][first[1]:last[1] + 1] if e[0] == "id")


def _check_loads(rec, runs, seen, versions, figures, where):
    faults = []
    lines = rec["lines"]
    for k, item in enumerate(lines):
        if item[0] != "load":
            continue
        before, after = lines[k - 1][1], lines[k + 1][1]  # the driver brackets each load with IDs
        if before not in seen:
            continue
        run, start = seen[before][0]
        end = seen[after][0][1] if after in seen and seen[after][0][0] == run else len(runs[run])
        blocks = [e[1:] for e in runs[run][start + 1:end] if e[0] == "block"]
        whole = [name for name, ref in versions[item[1]].items() if blocks == ref]
        cut = after not in seen
        if whole:
            key = "%s %s" % (item[1], whole[0])
            figures["loads"][key] = figures["loads"].get(key, 0) + 1
        elif cut and any(blocks == ref[:len(blocks)] for ref in versions[item[1]].values()):
            figures["loads"]["cut by a kill"] = figures["loads"].get("cut by a kill", 0) + 1
        else:
            faults.append("%s: %s reached the card as %d blocks that are no whole version of it%s" % (
                where, item[1], len(blocks), " (nor the beginning of one)" if cut else ""))
    return faults
