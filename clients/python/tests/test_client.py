"""The Python client against the real program on simulated cards."""
import json
import os
import subprocess
import sys

import pytest

from orx2500 import Orx2500, Orx2500Error, Orx2500Timeout, Pending
from orx2500.client import did_nothing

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
    # what a client needs to prepare waveforms for its model
    assert (cards[0]["channels"], cards[0]["address_unit"], cards[0]["max_samples"]) == (2, 16, 8388527)
    assert (cards[0]["clock_min_hz"], cards[0]["clock_max_hz"]) == (25e6, 2.5e9)
    assert (cards[0]["code_bits"], cards[0]["pattern_generator"]) == (12, False)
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


# ---- waveforms as .npy files ------------------------------------------------------


def kept_files(client):
    """Keeps the files the client would remove after each call; returns their names."""
    kept = []
    client._remove = kept.extend
    return kept


def test_every_integer_array_type_lands_as_its_codes(awg):
    np = pytest.importorskip("numpy")
    base = np.arange(32)
    arrays = [(base + 10).astype(np.uint8), (base + 100).astype(">i2"), (base + 4000).astype("<i4"),
              (base + 2000).astype(">u8"), (base + 7).astype(np.int64).reshape(1, 32),
              np.asfortranarray((base + 300).astype(np.uint16).reshape(32, 1))]
    awg.segments(1, [(a, 1, False) for a in arrays])
    unload_and_wait(awg)
    image = channel_image(awg.server)
    start = image.index(10)
    for k, a in enumerate(arrays):
        assert image[start + 32 * k:start + 32 * (k + 1)] == a.reshape(-1).tolist(), a.dtype


def test_waveform_files_are_npy_with_numpy_and_without(awg):
    np = pytest.importorskip("numpy")
    kept = kept_files(awg)
    codes = [(37 * i) % 4096 for i in range(64)]
    awg.download(1, codes)                          # a list: the standard library's writer
    awg.download(1, np.array(codes, dtype=">i8"))   # an array: numpy's own methods
    assert len(kept) == 2 and all(name.endswith(".npy") for name in kept)
    for name in kept:
        path = os.path.join(awg.server.folder, name)
        with open(path, "rb") as f:
            head = f.read(10)
        assert head[:8] == b"\x93NUMPY\x01\x00"
        assert (10 + int.from_bytes(head[8:10], "little")) % 64 == 0
        a = np.load(path, allow_pickle=False)
        assert a.dtype == np.dtype("<u2") and a.tolist() == codes
        os.remove(path)


def test_full_scale_maps_minus_one_to_one_onto_the_codes(awg):
    np = pytest.importorskip("numpy")
    values = np.array([-1.0, -0.5, 0.0, 0.5, 1.0] + [0.0] * 11, dtype=np.float32)
    awg.download(1, values, full_scale=True)
    unload_and_wait(awg)
    # floor((x + 1) * 4095 / 2)
    assert channel_image(awg.server)[BEGIN_PAD:BEGIN_PAD + 5] == [0, 1023, 2047, 3071, 4095]


def test_full_scale_without_numpy_and_its_refusals(awg):
    awg.download(1, [-1.0, 0, 1] + [0.25] * 13, full_scale=True)
    assert awg.state()[0]["code_bits"] == 12
    with pytest.raises(ValueError, match="outside the full scale"):
        awg.download(1, [0.5, 1.5], full_scale=True)
    with pytest.raises(ValueError, match="outside the full scale"):
        awg.download(1, [float("nan")], full_scale=True)
    with pytest.raises(TypeError, match="full_scale=True"):
        awg.download(1, [0.5, 0.25])
    unload_and_wait(awg)
    assert channel_image(awg.server)[BEGIN_PAD:BEGIN_PAD + 4] == [0, 2047, 4095, 2559]
    assert not [n for n in os.listdir(awg.server.folder) if n.startswith("orx2500py_")]


def test_float_arrays_are_refused_before_anything_is_written(tmp_path):
    np = pytest.importorskip("numpy")
    client = Orx2500(tmp_path, timeout=0.2)
    with pytest.raises(TypeError, match="full_scale=True"):
        client.download(1, np.zeros(16))
    with pytest.raises(TypeError):
        client.download(1, np.zeros(16, dtype=np.complex64))
    with pytest.raises(ValueError, match="70000"):
        client.segments(1, [(np.full(16, 70000), 1, False)])
    with pytest.raises(ValueError, match="one-dimensional"):
        client.download(1, np.zeros((4, 4), dtype=np.uint16))
    with pytest.raises(TypeError):
        client.download(1, np.zeros(16, dtype=bool))
    assert os.listdir(tmp_path) == []


def test_full_scale_is_refused_for_the_pattern_generator(start_server):
    server = start_server(("Orx2500_Orxel_SN12_M8",))
    awg = Orx2500(server.folder, timeout=30)
    with pytest.raises(ValueError, match="Orxel, a pattern generator"):
        awg.download(1, [0.0] * 16, full_scale=True)
    card = awg.state()[0]
    assert (card["code_bits"], card["pattern_generator"], card["channels"]) == (11, True, 11)
    assert awg.download(1, list(range(16))) == 0  # its line patterns as codes
    assert not [n for n in os.listdir(server.folder) if n.startswith("orx2500py_")]


def test_arrays_numpy_saved_reach_the_card_and_bad_ones_change_nothing(awg):
    np = pytest.importorskip("numpy")
    folder = awg.server.folder
    good = np.asfortranarray((np.arange(48) * 80).astype(">u2").reshape(48, 1))
    np.save(os.path.join(folder, "good.npy"), good)
    awg.execute("CreateSingleSegment 1 1 48 0 2047 2047 good.npy 0\n")
    np.save(os.path.join(folder, "floats.npy"), np.zeros(48))
    with pytest.raises(Orx2500Error) as e:
        awg.execute("Load floats.npy\n")
    assert e.value.message.startswith('"floats.npy" is not a waveform .npy file: its data type \'<f8\'')
    assert e.value.reply["calls"] == []
    unload_and_wait(awg)
    assert channel_image(awg.server)[BEGIN_PAD:BEGIN_PAD + 48] == good.reshape(-1).tolist()


def test_the_waveform_writer_needs_no_numpy(tmp_path):
    # numpy made unimportable: sequences still become .npy bytes, which numpy (here) reads back.
    code = ("import sys; sys.modules['numpy'] = None\n"
            "from orx2500 import waveform\n"
            "n, header, data = waveform.encode([0, 1, 2047, 65535] * 4)\n"
            "assert n == 16\n"
            "n, h2, d2 = waveform.encode([-1.0, 0.0, 1.0], code_bits=12)\n"
            "open(sys.argv[1], 'wb').write(header + bytes(data))\n"
            "open(sys.argv[2], 'wb').write(h2 + bytes(d2))\n")
    a, b = str(tmp_path / "a.npy"), str(tmp_path / "b.npy")
    subprocess.run([sys.executable, "-c", code, a, b], check=True,
                   env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    np = pytest.importorskip("numpy")
    assert np.load(a).tolist() == [0, 1, 2047, 65535] * 4
    assert np.load(b).tolist() == [0, 2047, 4095]


@pytest.mark.parametrize("note,nothing", [
    ({"line": 1, "message": "x", "did_nothing": True}, True),
    ({"line": 1, "message": "unknown keyword \"Strat\"; the line does nothing", "did_nothing": False}, False),
    # A server from before the mark: the message's own ending decides, not a file name in it.
    ({"line": 1, "message": "waveform file \"w.txt\" not found; nothing done"}, True),
    ({"line": 1, "message": "card 3 is not open; nothing reached a card"}, True),
    ({"line": 1, "message": "clock rate 7000000000 Hz not accepted; nothing written"}, True),
    ({"line": 1, "message": "\"nothing_here.txt\" has 16 lines; NumPoints 16 instead of 32"}, False),
])
def test_a_note_did_nothing_by_its_mark_or_else_by_its_ending(note, nothing):
    assert did_nothing(note) is nothing
