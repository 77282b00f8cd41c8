"""The SCPI server as a PyVISA user meets it: Debian's pyvisa and pyvisa-py
against the real program on simulated cards."""
import socket
import time

import numpy as np
import pytest


def errors_of(inst):
    """Every queued error number, oldest first."""
    found = []
    while True:
        code, _, _ = inst.query("SYST:ERR?").partition(",")
        if int(code) == 0:
            return found
        found.append(int(code))


def test_identification(start_program, visa):
    inst = visa(start_program())
    maker, model, serial, version = inst.query("*IDN?").split(",")
    assert (maker, model, serial) == ("Velmar", "Orx2500", "253")
    assert version[0].isdigit()
    assert inst.query("INST:COUN?;:INST?;:INST:MOD?") == "1;1;Orx2500"


def test_clock_set_and_query(start_program, visa):
    program = start_program()
    inst = visa(program)
    inst.write("SOUR:FREQ:RAST 1.25 GHz")
    assert float(inst.query("FREQ:RAST?")) == 1.25e9
    assert float(inst.query("FREQ:RAST? MAX")) == 2.5e9
    assert errors_of(inst) == []
    program.stop()
    assert program.dumped()["dac_rate_hz"] == 1.25e9


def test_binary_block_download_reaches_the_card(start_program, visa):
    program = start_program()
    inst = visa(program)
    samples = ((np.arange(8192) * 5) % 4096).astype("<u2")
    inst.write("TRAC:PAD:BEG 0;END 4095;:TRAC:LOOP:COUN 0")
    inst.write_binary_values("TRAC1:DATA ", samples, datatype="H", is_big_endian=False)
    assert errors_of(inst) == []
    assert inst.query("TRAC1:CONT?;POIN?;SOUR?") == 'SING;8192;"SCPI"'
    back = inst.query_binary_values("TRAC1:DATA?", datatype="H", is_big_endian=False, container=np.array)
    assert np.array_equal(back, samples)
    program.stop()
    image = np.frombuffer(program.channel_file(), dtype="<u2")
    # The card's memory holds the samples between the pads.
    start = int(np.argmax(image == samples[1])) - 1
    assert np.array_equal(image[start:start + samples.size], samples)


def test_sequence(start_program, visa):
    program = start_program()
    inst = visa(program)
    first = np.full(256, 1000, dtype="<u2")
    second = np.full(512, 3000, dtype="<u2")
    inst.write_binary_values("SEQ:SEGM1:DATA ", first, datatype="H")
    inst.write_binary_values("SEQ:SEGM2:DATA ", second, datatype="H")
    inst.write("SEQ:SEGM1:LOOP 3;:SEQ:SEGM2:LOOP 7;WAIT ON;:SEQ:REP ON")
    assert inst.query("SEQ:COUN?") == "2"
    inst.write("SEQ:DOWN 1")
    assert errors_of(inst) == []
    assert inst.query("TRAC1:CONT?;SEGM?;POIN?") == "SEQ;2;768"
    program.stop()
    codes = program.dumped()["segment_codes"]
    assert codes[2]["loops"] == 3
    assert codes[2]["wait_trig"] and codes[2]["next_loops"] == 7


def test_run_and_stop(start_program, visa):
    program = start_program()
    inst = visa(program)
    inst.write("TRIG:SOUR INT;:INIT")
    assert inst.query("INIT:STAT?") == "1"
    inst.write("*TRG")
    inst.write("ABOR")
    assert inst.query("INIT:STAT?") == "0"
    assert errors_of(inst) == []
    program.stop()
    state = program.dumped()
    assert state["run_starts"] == 1
    assert state["soft_triggers"] == 1
    assert not state["ctrl"]["run"]


def test_error_queue_after_bad_commands(start_program, visa):
    inst = visa(start_program())
    for bad in ("BOGUS:COMMAND", "FREQ:RAST 9e12", "TRIG:SOUR SIDEWAYS", "FREQ:RAST 1 parsec", "*ESE"):
        inst.write(bad)
    assert inst.query("SYST:ERR:COUN?") == "5"
    assert inst.query("SYST:ERR?").startswith('-113,"Undefined header')
    assert inst.query("SYST:ERR?").startswith('-222,"Data out of range')
    assert errors_of(inst) == [-224, -131, -109]
    assert inst.query("SYST:ERR?") == '0,"No error"'
    # The command error summary is in the event register until read.
    assert int(inst.query("*ESR?")) & 0x30 == 0x30


def test_two_clients_at_once(start_program, visa):
    program = start_program(("Orx2500_E_SN253_M8", "Orx2500_E_SN251_M8"))
    a, b = visa(program), visa(program)
    a.write("INST 1")
    b.write("INST 2")
    for _ in range(20):
        assert a.query("INST:SER?") == "253"
        assert b.query("INST:SER?") == "251"
    # One holds the cards; the other's actions are refused until it lets go.
    assert a.query("SYST:LOCK:REQ?") == "1"
    assert b.query("SYST:LOCK:REQ?") == "0"
    b.write("INIT")
    assert errors_of(b) == [-203]
    a.write("SYST:LOCK:REL")
    b.write("INIT")
    assert b.query("INIT:STAT?") == "1"
    assert errors_of(a) == [] and errors_of(b) == []


def test_client_gone_in_the_middle_of_a_block(start_program, visa):
    program = start_program()
    inst = visa(program)
    with socket.create_connection(("127.0.0.1", program.port)) as raw:
        raw.sendall(b"TRAC1:DATA #520000" + b"\x01\x00" * 4000)
    # Nothing of it ran; the server goes on with its other clients.
    assert inst.query("TRAC1:CONT?") == "NONE"
    assert inst.query("*OPC?") == "1"
    assert errors_of(inst) == []
    assert program.alive()


def test_whole_messages_run_when_the_client_closes_at_once(start_program, visa):
    program = start_program()
    inst = visa(program)
    with socket.create_connection(("127.0.0.1", program.port)) as raw:
        # Two whole messages, then half of one.
        raw.sendall(b"TRIG:SOUR EXT;:INIT\nABOR;:MARK2:POS 3\nTRAC1:DATA #216")
    # They take turns with this connection's, command by command; ask until the last has run.
    for _ in range(200):
        if inst.query("MARK2:POS?") == "3":
            break
        time.sleep(0.05)
    assert inst.query("TRIG:SOUR?;:INIT:STAT?;:TRAC1:CONT?") == "EXT;0;NONE"
    program.stop()
    assert program.dumped()["run_starts"] == 1


def test_oversized_input_is_refused_and_the_connection_goes_on(start_program, visa):
    program = start_program()
    inst = visa(program)
    inst.write("*CLS;" + "A" * 70000)
    # A block announcing more than the card's memory is skipped as it arrives.
    size = 8388608 * 2 + 2
    header = ("TRAC1:DATA #%d%d" % (len(str(size)), size)).encode()
    inst.write_raw(header + b"\x00" * size + b"\n")
    assert errors_of(inst) == [-363, -223]
    assert inst.query("TRAC1:CONT?") == "NONE"


def test_a_silent_client_is_closed_after_the_idle_limit(start_program, visa):
    program = start_program(env={"ORX_SCPI_IDLE_S": "1"})
    with socket.create_connection(("127.0.0.1", program.port)) as raw:
        raw.sendall(b"*IDN")  # half a message, then nothing
        raw.settimeout(60)
        assert raw.recv(100) == b""  # closed by the server
    inst = visa(program)
    assert inst.query("*OPC?") == "1"


def test_junk_input_neither_crashes_nor_names_files(start_program, visa):
    program = start_program()
    inst = visa(program)
    junk = [b"\x00\xff\xfe;;;::*", b"'unterminated", b"TRAC1:DATA #0abc", b"MMEM:LOAD '/etc/passwd'",
            b"*IDN?" * 1000]
    for j in junk:
        inst.write_raw(j + b"\n")
    assert inst.query("*OPC?") == "1"
    assert len(errors_of(inst)) == len(junk)
    # A block announcing almost a gigabyte: that connection skips what it
    # announced, holding none of it; the others go on.
    with socket.create_connection(("127.0.0.1", program.port)) as raw:
        raw.sendall(b"TRAC1:DATA #9999999999" + b"\0" * 100000)
        other = visa(program)
        assert other.query("*OPC?") == "1"
    assert program.alive()


def test_window_mode_serves_the_window_cards(start_program, visa):
    program = start_program(window=True)
    inst = visa(program)
    assert inst.query("*IDN?").startswith("Velmar,Orx2500,253,")
    inst.write("FREQ:RAST 2e9")
    assert float(inst.query("FREQ:RAST?")) == 2e9
