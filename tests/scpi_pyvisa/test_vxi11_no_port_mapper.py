"""The VXI-11 server where no port mapper runs: run in a network of its own
(own_network.sh) in which nobody starts rpcbind. The program says so on
standard error, names the port it serves on, and serves there all the same,
beside the SCPI socket, in either mode."""
import pytest
import pyvisa
from pyvisa_py.protocols import vxi11

from conftest import INSTR, port_mapper_answers, vxi11_client_on

OP_FLAG_END = 0x08


@pytest.fixture(autouse=True)
def no_port_mapper():
    if port_mapper_answers():
        pytest.skip("a port mapper answers on this machine's loopback (run as root: own_network.sh "
                    "gives these tests a network without one)")


@pytest.mark.parametrize("window", [False, True])
def test_without_a_port_mapper_it_says_so_and_serves_on_its_port(start_program, visa, window):
    program = start_program(vxi11=True, window=window)
    assert not program.vxi11_registered
    said = [line for line in program.stderr().splitlines() if "VXI-11 server listening" in line]
    assert said == ["orx2500: VXI-11 server listening on 127.0.0.1:%d; no port mapper answers on port 111, "
                    "so clients that open TCPIP::host::INSTR do not find this server (start rpcbind: "
                    "'sudo systemctl start rpcbind' or 'sudo rpcbind'); it serves on port %d all the same"
                    % (program.vxi11_port, program.vxi11_port)]
    # A client that names the port reaches it.
    client = vxi11_client_on(program.vxi11_port)
    error, link, _, _ = vxi11.CoreClient.create_link(client, 1, 0, 0, "inst0")
    assert error == 0
    assert vxi11.CoreClient.device_write(client, link, 2000, 0, OP_FLAG_END, b"FREQ:RAST 1.5e9")[0] == 0
    client.close()
    # One that asks the port mapper finds nothing; the SCPI socket serves the same cards.
    with pytest.raises((OSError, pyvisa.errors.VisaIOError)):  # pyvisa-py: the port mapper's refusal
        visa(INSTR, timeout_ms=2000)
    assert float(visa(program).query("FREQ:RAST?")) == 1.5e9
    assert program.alive()
    assert program.stop() == 0
    assert program.dumped()["dac_rate_hz"] == 1.5e9
