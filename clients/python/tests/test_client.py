"""The Python client against the real program on simulated cards."""
import json
import os

import pytest

from orx2500 import Orx2500, Orx2500Error, Orx2500Timeout, Pending

# The begin pad of a single-segment download on a 2.5 GS/s card, in samples.
BEGIN_PAD = 56


def channel_image(server, card=1, channel=1):
    with open(os.path.join(server.dump, "dev%d_ch%d.u16" % (card - 1, channel)), "rb") as f:
        data = f.read()
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def dump_of(server, card=1):
    with open(os.path.join(server.dump, "dev%d.json" % (card - 1))) as f:
        return json.load(f)


def unload_and_wait(awg):
    awg.unload()
    assert awg.server.wait() == 0


def test_clock_rate_comes_back_as_the_rate_produced(awg):
    awg.initialize(1)  # start-up has opened every card
    rate = awg.set_clock(1, 1.23456789e9)
    assert abs(rate - 1.23456789e9) < 1e6
    assert rate == awg.last_reply["calls"][0]["actual_hz"]
    card = awg.state()[0]
    assert card["clock_hz"] == rate
    unload_and_wait(awg)
    assert abs(dump_of(awg.server)["dac_rate_hz"] - rate) < 1


def test_every_command_reaches_the_card(awg):
    awg.external_reference(1, False)
    awg.initialize(2)
    awg.external_trigger(2, False)
    awg.place_marker2(2, 77)
    awg.marker2_debug(2, True)
    awg.run(2, trigger=True)
    awg.soft_trigger(2)
    awg.stop(2)
    awg.run(2, trigger=False)
    cards = awg.state()
    assert cards[1]["running"] and not cards[1]["external_trigger"]
    awg.power_down()
    assert not awg.state()[0]["powered"]
    unload_and_wait(awg)
    d = dump_of(awg.server, 2)
    assert d["marker2_position"] == 77
    assert d["ctrl"]["debug_mkr2"] is True
    assert d["ctrl"]["internal_trigger"] is True
    assert d["run_starts"] >= 2 and d["ctrl"]["run"] is True
    assert d["soft_triggers"] >= 2
    assert dump_of(awg.server, 1)["powered"] is False


def test_download_lands_in_the_card_memory(awg):
    samples = [(17 * i) % 4096 for i in range(4096)]
    assert awg.download(1, samples, loops=0) == 0
    awg.run(1)
    unload_and_wait(awg)
    image = channel_image(awg.server)
    assert image[BEGIN_PAD:BEGIN_PAD + len(samples)] == samples
    # the client's waveform file is gone
    assert not [n for n in os.listdir(awg.server.folder) if n.startswith("orx2500py_")]


def test_segments_land_in_order(awg):
    a = [100 + i for i in range(64)]
    b = [3000 - i for i in range(128)]
    awg.segments(1, [(a, 2, False), (b, 1, True)], loop_forever=True)
    unload_and_wait(awg)
    image = channel_image(awg.server)
    start = image.index(100)
    assert image[start:start + 64] == a
    assert image[start + 64:start + 192] == b
    # The wait for segment 2's trigger travels in segment 1's code, with its loops.
    codes = dump_of(awg.server)["segment_codes"]
    assert [c["wait_trig"] for c in codes[2:4]] == [True, False]
    assert codes[2]["next_loops"] == 1


def test_numpy_arrays_are_samples_too(awg):
    np = pytest.importorskip("numpy")
    samples = (2047 + 2000 * np.sin(np.arange(1024) / 20.0)).astype(np.uint16)
    awg.download(1, samples)
    unload_and_wait(awg)
    assert channel_image(awg.server)[BEGIN_PAD:BEGIN_PAD + 1024] == samples.tolist()


def test_a_batch_is_one_file(awg):
    before = awg.send("")["file"]
    with awg.batch():
        awg.initialize(1)
        rate = awg.set_clock(1, 2.0e9)
        status = awg.run(1)
        cards = awg.state()
        assert isinstance(rate, Pending) and not rate.done
    assert awg.last_reply["file"] == before + 1
    assert awg.last_reply["lines"] == 3
    assert abs(rate.value - 2.0e9) < 1e3
    assert status.value == 0
    assert cards.value[0]["running"] is True


def test_an_error_names_its_line_and_message(awg):
    with pytest.raises(Orx2500Error) as e:
        awg.execute("Stop 1\nSetClkRate 1 2,5e9\nRun 1 1\n")
    assert e.value.line == 2
    assert e.value.text == "SetClkRate 1 2,5e9"
    assert e.value.message == '"2,5e9" is an invalid float'
    assert str(e.value) == 'line 2: "2,5e9" is an invalid float'
    assert e.value.reply["executed"] == 1


def test_a_failing_status_raises_and_can_be_let_through(awg):
    with pytest.raises(Orx2500Error) as e:
        awg.open(5)
    assert e.value.status == 101
    assert e.value.call == "Orx2500_Open"
    assert "card number above the number of attached cards" in str(e.value)
    lenient = Orx2500(awg.workdir, check=False)
    assert lenient.open(5) == 101
    with pytest.raises(Orx2500Error, match="not accepted"):
        awg.set_clock(1, 9e9)


def test_the_state_of_every_card(awg):
    cards = awg.state()
    assert [c["card"] for c in cards] == [1, 2]
    assert cards[0]["description"] == "Orx2500_E_SN253_M8"
    assert cards[0]["model"] == "Orx2500"
    assert cards[0]["serial"] == "253"
    assert cards[0]["open"] is True
    assert cards[0]["calibration"] == "factory"
    awg.close(2)
    assert awg.state()[1]["open"] is False


def test_no_server_is_a_timeout_and_leaves_no_file(tmp_path):
    client = Orx2500(tmp_path, timeout=0.2)
    with pytest.raises(Orx2500Timeout, match="no automation server took orx_cmd.txt"):
        client.open(1)
    assert os.listdir(tmp_path) == []


def test_arguments_are_checked_before_anything_is_sent(tmp_path):
    client = Orx2500(tmp_path, timeout=0.2)
    with pytest.raises(TypeError):
        client.download(1, [1.5, 2])
    with pytest.raises(ValueError):
        client.download(1, [70000])
    with pytest.raises(ValueError):
        client.set_clock(1, float("nan"))
    with pytest.raises(ValueError):
        client.place_marker2(1, -4)
    assert os.listdir(tmp_path) == []


def test_unload_ends_the_server_and_is_answered(awg):
    awg.unload()
    assert awg.last_reply["result"] == "unload"
    assert awg.server.wait() == 0
    assert not os.path.exists(os.path.join(awg.server.folder, "Orx_CMD_Running.txt"))


def test_commands_to_one_card_leave_the_others_as_they_were(start_server):
    server = start_server(("Orx2500_E_SN253_M8", "Orx2500_E_SN251_M8", "Orx2500_E_SN252_M8"))
    awg = Orx2500(server.folder, timeout=30)
    awg.execute("Initialize 1\nInitialize 2\nInitialize 3\nRun 2 1\n"
                "Debug 2 1\nDebug 3 $10\nSelExtTrig 3 TRUE\nSelExtTrig 2 0\n")
    cards = awg.state()
    assert [c["running"] for c in cards] == [False, True, False]
    assert [c["external_trigger"] for c in cards] == [True, False, True]
    awg.unload()
    assert server.wait() == 0
    two, three = dump_of(server, 2), dump_of(server, 3)
    assert two["ctrl"]["run"] is True and two["ctrl"]["debug_mkr2"] is True
    assert three["ctrl"]["run"] is False and three["ctrl"]["debug_mkr2"] is False
    assert three["run_starts"] == 0
