"""Waveforms as the server reads them fastest: ``.npy`` files of 16-bit codes.

``encode(samples)`` checks the samples and turns them into the bytes of a
``.npy`` file (format 1.0, little-endian unsigned 16-bit, one dimension),
which the server reads straight into the card's sample array. numpy arrays go
through numpy's own methods; without numpy, sequences are packed with the
standard library's ``array``.

Samples are integer codes 0 to 65535 (the cards play the low 12 bits;
mid-scale is 2047), and floats are refused, unless ``code_bits`` is given:
then every sample is a full-scale value from -1.0 to 1.0, mapped onto the
codes 0 to 2**code_bits - 1 by ``code = floor((x + 1) * (2**code_bits - 1) / 2)``,
so that -1.0 is 0, 0.0 is mid-scale (2047 for 12 bits) and 1.0 the top code
(4095).
"""
import array
import math
import numbers
import struct
import sys

MAGIC = b"\x93NUMPY"
CODE_MAX = 65535


def npy_header(count):
    """The header of a format 1.0 ``.npy`` file of ``count`` little-endian uint16."""
    text = "{'descr': '<u2', 'fortran_order': False, 'shape': (%d,), }" % count
    # magic, version, length, the text and its line end: a multiple of 64 bytes
    # (numpy's own alignment), padded with blanks before the line end.
    pad = -(len(MAGIC) + 2 + 2 + len(text) + 1) % 64
    text = text + " " * pad + "\n"
    return MAGIC + b"\x01\x00" + struct.pack("<H", len(text)) + text.encode("latin-1")


def encode(samples, what="samples", code_bits=None):
    """The samples as ``(count, header, data)``: a ``.npy`` file is ``header + data``.

    ``data`` is a bytes-like object of ``count`` little-endian uint16 codes.
    Raises TypeError for samples that are not integers (or, with
    ``code_bits``, reals) and ValueError for values out of range or an empty
    waveform, before anything is written anywhere.
    """
    if _is_numpy_array(samples):
        count, data = _numpy_codes(samples, what, code_bits)
    else:
        count, data = _sequence_codes(samples, what, code_bits)
    if count == 0:
        raise ValueError("%s: at least one sample is needed" % what)
    return count, npy_header(count), data


def _is_numpy_array(x):
    return hasattr(x, "dtype") and hasattr(x, "ndim") and hasattr(x, "astype")


def _float_refused(what):
    return TypeError("%s are floats: give integer codes (0 to 65535), or full_scale=True to map "
                     "-1.0 to 1.0 onto the card's code range" % what)


def _numpy_codes(a, what, code_bits):
    import numpy as np  # an array came in, so numpy is there

    if a.ndim != 1:
        if a.ndim == 2 and 1 in a.shape:
            a = a.reshape(-1)
        else:
            raise ValueError("%s: an array of shape %s; a waveform is one-dimensional" % (what, a.shape))
    kind = a.dtype.kind
    if kind == "O":  # Python objects: read them one by one
        return _sequence_codes(a.tolist(), what, code_bits)
    if kind in "iu" and code_bits is None:
        if a.size and (int(a.min()) < 0 or int(a.max()) > CODE_MAX):
            bad = a[(a < 0) | (a > CODE_MAX)][0]
            raise ValueError(_out_of_range(what, int(bad)))
        codes = a.astype("<u2", copy=False)
    elif kind in "iuf":
        if code_bits is None:
            raise _float_refused(what)
        a = a.astype(np.float64, copy=False)
        if a.size and not (np.isfinite(a).all() and a.min() >= -1.0 and a.max() <= 1.0):
            bad = a[~(np.isfinite(a) & (a >= -1.0) & (a <= 1.0))][0]
            raise ValueError(_outside_full_scale(what, float(bad)))
        top = (1 << code_bits) - 1
        codes = np.floor((a + 1.0) * (top / 2.0)).astype("<u2")
    else:
        raise TypeError("%s: an array of %s; the samples must be integer codes" % (what, a.dtype))
    codes = np.ascontiguousarray(codes)
    return codes.size, memoryview(codes).cast("B")


def _sequence_codes(values, what, code_bits):
    values = list(values)
    codes = array.array("H")
    if code_bits is None:
        for v in values:
            if type(v) is not int:
                v = _integer(v, what)
            if not 0 <= v <= CODE_MAX:
                raise ValueError(_out_of_range(what, v))
            codes.append(v)
    else:
        half = ((1 << code_bits) - 1) / 2.0
        for v in values:
            if isinstance(v, bool) or not isinstance(v, numbers.Real):
                raise TypeError("%s must be numbers from -1.0 to 1.0, not %r" % (what, v))
            x = float(v)
            if not (math.isfinite(x) and -1.0 <= x <= 1.0):
                raise ValueError(_outside_full_scale(what, x))
            codes.append(int(math.floor((x + 1.0) * half)))
    if sys.byteorder != "little":
        codes.byteswap()
    return len(codes), memoryview(codes).cast("B")


def _integer(v, what):
    """An integral sample (a numpy integer, say) as an int; floats and the rest refused."""
    if isinstance(v, numbers.Integral) and not isinstance(v, bool):
        return int(v)
    if isinstance(v, numbers.Real) and not isinstance(v, bool):
        raise _float_refused(what)
    raise TypeError("%s must be integer codes, not %r" % (what, v))


def _out_of_range(what, v):
    return "%s: code %d is outside 0 to 65535 (12-bit codes are 0 to 4095)" % (what, v)


def _outside_full_scale(what, x):
    return "%s: %r is outside the full scale -1.0 to 1.0" % (what, x)
