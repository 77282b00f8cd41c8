"""The VXI-11 server as a VISA user meets it: pyvisa-py's VXI-11 client
(TCPIP::host::INSTR) against the real program on simulated cards, through the
system's port mapper (rpcbind, started here when none runs)."""
import os
import shutil
import subprocess
import threading
import time

import numpy as np
import pytest
import pyvisa
from pyvisa_py.protocols import vxi11

from conftest import DEVICE_ASYNC, INSTR, port_mapper_answers, vxi11_client_on

ERROR_LOCKED, ERROR_IO_TIMEOUT, ERROR_ABORTED = 11, 15, 23
OP_FLAG_END, RX_END = 0x08, 0x04


@pytest.fixture(scope="module", autouse=True)
def port_mapper():
    """rpcbind on this machine: the running one, else one started for these tests."""
    if port_mapper_answers():
        yield
        return
    rpcbind = shutil.which("rpcbind") or "/usr/sbin/rpcbind"
    if os.geteuid() != 0 or not os.path.exists(rpcbind):
        pytest.fail("no port mapper runs and this user cannot start rpcbind (run as root, or start rpcbind)")
    os.makedirs("/run/rpcbind", exist_ok=True)
    started = subprocess.Popen([rpcbind, "-f", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not port_mapper_answers():
        assert started.poll() is None and time.monotonic() < deadline, "rpcbind did not start"
        time.sleep(0.05)
    yield
    started.terminate()
    started.wait(10)


def vxi11_program(start_program, **kwargs):
    """The program with its VXI-11 server, the one the port mapper names (clients
    that open TCPIP::host::INSTR reach it, not another test run's)."""
    program = start_program(vxi11=True, **kwargs)
    assert program.vxi11_registered, "the port mapper names another VXI-11 server: " + program.stderr()
    return program


def core_client(program):
    """pyvisa-py's own VXI-11 client, on the program's core port."""
    client = vxi11.CoreClient("127.0.0.1")
    assert client.sock.getpeername()[1] == program.vxi11_port  # the port mapper knows where it serves
    return client


def error_numbers(inst):
    found = []
    while True:
        code = int(inst.query("SYST:ERR?").partition(",")[0])
        if code == 0:
            return found
        found.append(code)


@pytest.mark.parametrize("resource", ["TCPIP::127.0.0.1::INSTR", "TCPIP::127.0.0.1::inst0::INSTR",
                                      "TCPIP0::127.0.0.1::inst0::INSTR"])
def test_identification_through_the_port_mapper(start_program, visa, resource):
    vxi11_program(start_program)
    inst = visa(resource)
    maker, model, serial, _ = inst.query("*IDN?").strip().split(",")
    assert (maker, model, serial) == ("Velmar", "Orx2500", "253")


def test_largest_waveform_written_and_read_back_without_a_termination_setting(start_program, visa):
    program = vxi11_program(start_program)
    inst = visa(INSTR)
    assert inst.read_termination is None
    samples = ((np.arange(8386560, dtype=np.int64) * 7) % 4096).astype("<u2")
    inst.write("TRAC:PAD:BEG 0;END 4095")
    inst.write_binary_values("TRAC1:DATA ", samples, datatype="H", is_big_endian=False)
    back = inst.query_binary_values("TRAC1:DATA?", datatype="H", is_big_endian=False, container=np.array)
    assert np.array_equal(back, samples)
    assert error_numbers(inst) == []
    program.stop()
    image = np.frombuffer(program.channel_file(), dtype="<u2")
    start = int(np.flatnonzero(image == samples[1])[0]) - 1
    assert np.array_equal(image[start:start + samples.size], samples)


def test_status_byte_read_without_a_query(start_program, visa):
    vxi11_program(start_program)
    inst = visa(INSTR)
    assert inst.read_stb() & 0x04 == 0
    inst.write("NO:SUCH:COMMand")
    assert inst.read_stb() & 0x04  # the error queue holds an error
    assert error_numbers(inst) == [-113]
    assert inst.read_stb() & 0x04 == 0
    inst.write("*IDN?")
    assert inst.read_stb() & 0x10  # an answer waits to be read
    inst.read()
    assert inst.read_stb() & 0x10 == 0


def test_device_clear_drops_an_unread_answer(start_program, visa):
    vxi11_program(start_program)
    inst = visa(INSTR, timeout_ms=500)
    inst.write("*IDN?")
    assert inst.read_stb() & 0x10
    inst.clear()
    with pytest.raises(pyvisa.errors.VisaIOError) as raised:
        inst.read()
    assert raised.value.error_code == pyvisa.constants.StatusCode.error_timeout
    assert inst.query("INST:COUN?").strip() == "1"


def test_a_lock_keeps_another_links_commands_out(start_program, visa):
    program = vxi11_program(start_program)
    first, second = visa(INSTR), visa(INSTR, timeout_ms=3000)
    first.lock_excl()
    with pytest.raises(pyvisa.errors.VisaIOError):
        second.write("FREQ:RAST 1.1e9")
    # The SCPI socket's sessions share the one lock: they may read, not act.
    socket_client = visa(program)
    socket_client.write("FREQ:RAST 1.2e9")
    assert error_numbers(socket_client) == [-203]
    first.write("FREQ:RAST 1.5e9")
    first.unlock()
    assert float(second.query("FREQ:RAST?")) == 1.5e9
    second.write("FREQ:RAST 1.25e9")
    assert float(first.query("FREQ:RAST?")) == 1.25e9
    program.stop()
    assert program.dumped()["dac_rate_hz"] == 1.25e9


def test_a_link_gone_in_the_middle_of_a_write_changes_nothing(start_program, visa):
    program = vxi11_program(start_program)
    client = core_client(program)
    error, link, _, max_recv = client.create_link(1, 0, 0, "inst0")
    assert error == 0 and max_recv >= 4096
    # Half a clock command, then half a block: neither is a whole message.
    assert client.device_write(link, 2000, 0, 0, b"FREQ:RAST 1.1e9")[0] == 0
    client.close()
    client = core_client(program)
    error, link, _, _ = client.create_link(2, 0, 0, "inst0")
    block = b"TRAC1:DATA #516384" + b"\x01\x02" * 4000
    assert client.device_write(link, 2000, 0, 0, block)[0] == 0
    client.close()
    inst = visa(INSTR)
    assert float(inst.query("FREQ:RAST?")) == 2.0e9
    assert inst.query("TRAC1:CONT?").strip() == "NONE"
    assert error_numbers(inst) == []
    program.stop()
    dumped = program.dumped()
    assert dumped["dac_rate_hz"] == 2.0e9
    assert all(bank["words"] == 0 for bank in dumped["banks"])


def test_a_message_cut_off_by_end_inside_a_block_is_refused(start_program):
    program = vxi11_program(start_program)
    client = core_client(program)
    _, link, _, _ = client.create_link(1, 0, 0, "inst0")
    assert client.device_write(link, 2000, 0, OP_FLAG_END, b"TRAC1:DATA #41000" + b"\x00" * 10)[0] == 0
    assert client.device_write(link, 2000, 0, OP_FLAG_END, b"SYST:ERR?")[0] == 0
    error, reason, data = client.device_read(link, 4096, 5000, 0, 0, 0)
    assert error == 0 and reason & RX_END
    assert data.startswith(b"-161,")
    client.close()


def test_a_second_link_on_another_card(start_program, visa):
    program = vxi11_program(start_program, cards=("Orx2500_E_SN253_M8", "Orx2500_E_SN322_M8"))
    first, second = visa("TCPIP::127.0.0.1::inst1::INSTR"), visa("TCPIP::127.0.0.1::inst2::INSTR")
    assert first.query("INST?").strip() == "1" and second.query("INST?").strip() == "2"
    assert second.query("*IDN?").strip().split(",")[2] == "322"
    second.write("FREQ:RAST 1.0e9")
    assert float(first.query("FREQ:RAST?")) == 2.0e9
    with pytest.raises(Exception):
        visa("TCPIP::127.0.0.1::inst3::INSTR")  # no third card
    program.stop()
    assert program.dumped(0)["dac_rate_hz"] == 2.0e9
    assert program.dumped(1)["dac_rate_hz"] == 1.0e9


def test_a_read_with_nothing_to_answer_times_out_and_the_link_goes_on(start_program, visa):
    vxi11_program(start_program)
    inst = visa(INSTR, timeout_ms=300)
    with pytest.raises(pyvisa.errors.VisaIOError) as raised:
        inst.read()
    assert raised.value.error_code == pyvisa.constants.StatusCode.error_timeout
    assert inst.query("*IDN?").startswith("Velmar,")


def test_the_abort_channel_ends_a_waiting_read(start_program):
    program = vxi11_program(start_program)
    client = core_client(program)
    _, link, abort_port, _ = client.create_link(1, 0, 0, "inst0")
    assert abort_port not in (0, program.vxi11_port)
    answer = {}

    def read():
        answer["read"] = client.device_read(link, 1024, 20000, 0, 0, 0)

    reader = threading.Thread(target=read)
    reader.start()
    time.sleep(0.3)
    aborter = vxi11_client_on(abort_port, DEVICE_ASYNC)
    error = aborter.make_call(1, link, aborter.packer.pack_int, aborter.unpacker.unpack_int)
    reader.join(10)
    assert error == 0
    assert answer["read"][0] == ERROR_ABORTED
    aborter.close()
    client.close()


def test_links_beyond_the_cap_are_refused_with_out_of_resources(start_program):
    program = vxi11_program(start_program)
    clients = []
    errors = []
    for k in range(9):
        client = core_client(program)
        clients.append(client)
        errors.append(client.create_link(k, 0, 0, "inst0")[0])
    assert errors == [0] * 8 + [9]
    for c in clients:
        c.close()


def test_a_second_server_says_the_port_mapper_names_the_first(start_program, visa):
    first = vxi11_program(start_program)
    second = start_program(vxi11=True)
    assert not second.vxi11_registered
    assert "another VXI-11 server is registered" in second.stderr()
    # The second still serves on its own port, to a client that names it.
    client = vxi11_client_on(second.vxi11_port)
    error, link, _, _ = vxi11.CoreClient.create_link(client, 1, 0, 0, "inst0")
    assert error == 0
    vxi11.CoreClient.device_write(client, link, 2000, 0, OP_FLAG_END, b"*IDN?\n")
    assert vxi11.CoreClient.device_read(client, link, 1024, 5000, 0, 0, 0)[2].startswith(b"Velmar,")
    client.close()
    inst = visa(INSTR)
    assert inst.query("*IDN?").startswith("Velmar,")
    assert first.alive() and second.alive()
