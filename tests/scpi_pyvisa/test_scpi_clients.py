"""The SCPI server as hostile or careless clients meet it, on the real program
on simulated cards: plain sockets and PyVISA on loopback. Times here are only
bounds for a hung server; what is checked is order and content (speed goals
are in bench/)."""
import os
import re
import socket
import threading
import time

import numpy as np

from conftest import Orx2500


def connect(program, timeout=60):
    s = socket.create_connection(("127.0.0.1", program.port), timeout=timeout)
    return s


def read_line(sock):
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def read_until_closed(sock):
    data = b""
    while True:
        chunk = sock.recv(1 << 16)
        if not chunk:
            return data
        data += chunk


def download(sock, codes, channel=1):
    data = np.asarray(codes, dtype="<u2").tobytes()
    n = str(len(data)).encode()
    sock.sendall(b"TRAC%d:DATA #%d%s" % (channel, len(n), n))
    sock.sendall(data)
    sock.sendall(b"\n*OPC?\n")
    assert read_line(sock) == b"1\n"


def test_one_message_of_100_readbacks(start_program, visa):
    program = start_program()
    codes = (np.arange(1 << 20) % 4096).astype("<u2")
    with connect(program) as s:
        download(s, codes)
        s.sendall(b";".join([b"TRAC1:DATA?"] * 100) + b"\n")
        block = b"#7" + str(codes.nbytes).encode() + codes.tobytes()
        expected = len(block) * 100 + 99 + 1
        got = 0
        first = b""
        while got < expected:
            chunk = s.recv(1 << 20)
            assert chunk, "the server closed the connection"
            if len(first) < len(block):
                first += chunk[:len(block) - len(first)]
            got += len(chunk)
        assert got == expected
        assert first == block
        # The same connection and the server go on.
        s.sendall(b"*OPC?\n")
        assert read_line(s) == b"1\n"
    assert visa(program).query("SYST:ERR?") == '0,"No error"'
    assert program.alive()


def test_slow_commands_do_not_hold_other_clients_or_the_command_file(start_program, visa):
    program = start_program()
    other = visa(program)
    with connect(program) as slow:
        # 100 commands that each re-initialize the card (a card operation of about 0.15 s).
        slow.sendall(b";".join([b"ROSC:SOUR INT"] * 100) + b";*OPC?\n")
        time.sleep(0.3)
        assert other.query("*IDN?").startswith("Velmar,Orx2500,253,")
        assert other.query("SYST:ERR?;:STAT:OPER:COND?") == '0,"No error";0'
        cards = Orx2500(program.folder, timeout=30).state()
        assert cards
        # All of that answered while the slow message was still running.
        slow.setblocking(False)
        try:
            early = slow.recv(100)
        except BlockingIOError:
            early = b""
        assert early == b""
        slow.setblocking(True)
        slow.settimeout(120)
        assert read_line(slow) == b"1\n"


def test_half_close_gets_every_answer(start_program):
    program = start_program()
    for _ in range(3):
        with connect(program) as s:
            s.sendall(b"*IDN?\nFREQ:RAST 1.1e9\nFREQ:RAST?;*OPC?\n")
            s.shutdown(socket.SHUT_WR)
            lines = read_until_closed(s).split(b"\n")
        assert lines[0].startswith(b"Velmar,Orx2500,253,")
        assert lines[1:] == [b"1100000000;1", b""]


def test_status_bits_follow_the_card(start_program, visa):
    inst = visa(start_program())
    inst.write("*CLS;:STAT:PRES;:STAT:OPER:ENAB 256;NTR 256;*SRE 128")
    assert inst.query("SYST:ERR?") == '0,"No error"'
    inst.write("TRIG:SOUR INT;:INIT")
    assert inst.query("STAT:OPER:COND?") == "256"
    assert int(inst.query("*STB?")) & 0xC0 == 0xC0  # summary and request
    assert inst.query("STAT:OPER?;:STAT:OPER?") == "256;0"
    inst.write("ABOR")
    assert inst.query("STAT:OPER:COND?;:STAT:OPER?") == "0;256"  # the fall latched through NTR
    assert int(inst.query("*STB?")) & 0x80 == 0
    inst.write("STAT:QUES:ENAB 8;:POW OFF")
    assert int(inst.query("STAT:QUES:COND?")) & 8 == 8
    assert int(inst.query("*STB?")) & 0x08 == 0x08
    inst.write("POW ON")
    assert int(inst.query("STAT:QUES:COND?")) & 8 == 0


def test_no_card_names_none(start_program, visa):
    inst = visa(start_program(cards=()))
    maker, model, serial, version = inst.query("*IDN?").split(",")
    assert (maker, model, serial) == ("Velmar", "no card", "0")
    assert inst.query("INST:COUN?;:INST:OPEN?") == "0;0"
    inst.write("INST:MOD?;:POW?")
    assert inst.query("SYST:ERR?").startswith("-241,")
    assert inst.query("STAT:QUES:COND?") == "512"


def test_a_file_in_a_private_folder_is_named_by_its_name_only(start_program, visa, tmp_path):
    program = start_program()
    private = tmp_path / "home" / "ann" / "private"
    private.mkdir(parents=True)
    wave = private / "secret_wave.txt"
    wave.write_text("\n".join(str(v) for v in range(64)) + "\n")
    Orx2500(program.folder, timeout=30).execute("Load %s" % wave)
    inst = visa(program)
    source = inst.query("TRAC1:SOUR?")
    assert source == '"command file secret_wave.txt"'
    assert "ann" not in source and "/" not in source


def test_a_trickling_block_is_not_cut_at_the_idle_limit(start_program):
    program = start_program(env={"ORX_SCPI_IDLE_S": "1"})
    codes = np.arange(16, dtype="<u2").tobytes()
    with connect(program) as s:
        s.sendall(b"TRAC1:DATA #232")
        # 32 bytes over about 3 s: each gap shorter than the idle limit, the whole longer.
        for k in range(len(codes)):
            time.sleep(0.1)
            s.sendall(codes[k:k + 1])
        s.sendall(b"\nTRAC1:POIN?;:SYST:ERR?\n")
        assert read_line(s) == b'16;0,"No error"\n'
    # A block that stops is cut at the idle limit.
    with connect(program) as s:
        s.sendall(b"TRAC1:DATA #232\x01\x00")
        assert read_until_closed(s) == b""


def test_the_connection_cap_tells_and_keep_alives_hold_no_slot(start_program, visa):
    program = start_program(env={"ORX_SCPI_MAX_CLIENTS": "4", "ORX_SCPI_IDLE_S": "2"})
    idle = [connect(program) for _ in range(3)]
    keep_alive = connect(program)
    # A fifth is told why in one SCPI error line, then closed; so are those after it.
    for _ in range(3):
        with connect(program) as over:
            line = read_until_closed(over)
            assert re.fullmatch(rb'-310,"System error; 4 connections are open[^\n]*ORX_SCPI_MAX_CLIENTS[^\n]*"\n', line)
    assert program.stderr().count("a client was refused") == 1
    # A burst of refusals larger than the server lingers for is told too.
    burst = [connect(program) for _ in range(48)]
    try:
        for over in burst:
            assert read_until_closed(over).startswith(b'-310,"System error; 4 connections are open')
    finally:
        for over in burst:
            over.close()
    # Newlines alone keep nothing open past the idle limit.
    closed = threading.Event()

    def ping():
        try:
            while not closed.is_set():
                keep_alive.sendall(b"\n")
                time.sleep(0.3)
        except OSError:
            pass

    pinger = threading.Thread(target=ping)
    pinger.start()
    keep_alive.settimeout(60)
    try:
        assert read_until_closed(keep_alive) == b""
    finally:
        closed.set()
        pinger.join()
    for s in idle:
        s.settimeout(60)
        assert read_until_closed(s) == b""
        s.close()
    keep_alive.close()
    # The slots are free again.
    assert visa(program).query("*OPC?") == "1"


def test_conformance_cases(start_program, visa):
    inst = visa(start_program())
    cases = [
        ("*SRE 64;*SRE?", "0"),
        ("*ESE 254.6;*ESE?", "255"),
        ("TRAC:PAD:BEG? MAX;:TRAC:LOOP:COUN? MAX;:MARK2:POS? MAX", "4095;65535;7"),
        ("FREQ:RAST 2 E9;RAST?", "2000000000"),
        ("STAT:PRES;:STAT:OPER:ENAB?;PTR?", "0;32767"),
    ]
    for message, reply in cases:
        assert inst.query(message) == reply, message
    for message, code in [("TRIG:SOUR EXTERNALSOURCE", "-144"), ('FREQ:RAST"2"', "-111"), ("*ESE 255.5", "-222")]:
        inst.write(message)
        assert inst.query("SYST:ERR?").split(",")[0] == code, message
    # A message of exactly 65,536 bytes of text, ended by CR LF.
    text = "*OPC?;" + " " * (65536 - 6)
    inst.write_raw(text.encode() + b"\r\n")
    assert inst.read() == "1"
