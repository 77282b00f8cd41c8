// .npy files as waveform files: which arrays are read and how, which are
// refused and with what message, and that every reader applies the limits it
// applies to text files. The files are real files in a scratch folder, read
// through the readers the front ends call (which tell the kind by the bytes).
#include "waveforms/npy_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/orx_error.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/npy_header.h"
#include "waveforms/waveform_file.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;
using test::npy_data;
using test::npy_dict;
using test::npy_file;
using test::write_file;

class Npy : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
};

// ---- arrays that are read ---------------------------------------------------

struct Accepted {
  const char* name;
  std::string bytes;
  Samples want = {0, 1, 2047, 4095, 65535};
};
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedArray : public Npy, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedArray, GivesItsValuesToEveryReader) {
  write_file("wave.npy", GetParam().bytes);
  const Samples& want = GetParam().want;
  EXPECT_EQ(read_segment_waveform("wave.npy"), want);
  Samples store(10, 0xABCD);
  EXPECT_EQ(read_command_waveform("wave.npy", store), 5u);
  EXPECT_EQ(Samples(store.begin(), store.begin() + 5), want);
  EXPECT_EQ(store[5], 0xABCD);
  EXPECT_EQ(count_waveform_samples("wave.npy"), 5u);
}

std::string dict_and(const std::string& descr, const std::string& shape, const std::string& data,
                     int major = 1, bool fortran = false) {
  return npy_file(npy_dict(descr, shape, fortran), data, major);
}

const std::vector<std::uint16_t> FIVE{0, 1, 2047, 4095, 65535};
const std::vector<std::uint8_t> FIVE_BYTES{0, 1, 127, 200, 255};

INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedArray,
    ::testing::Values(
        Accepted{"u2_little", dict_and("<u2", "(5,)", npy_data(FIVE))},
        Accepted{"u2_big", dict_and(">u2", "(5,)", npy_data(FIVE, true))},
        Accepted{"u2_native", dict_and("=u2", "(5,)", npy_data(FIVE))},
        Accepted{"u2_version_2", dict_and("<u2", "(5,)", npy_data(FIVE), 2)},
        Accepted{"u2_version_3", dict_and("<u2", "(5,)", npy_data(FIVE), 3)},
        Accepted{"u2_one_row", dict_and("<u2", "(1, 5)", npy_data(FIVE))},
        Accepted{"u2_one_column_fortran", dict_and("<u2", "(5, 1)", npy_data(FIVE), 1, true)},
        Accepted{"i4_little", dict_and("<i4", "(5,)", npy_data(std::vector<std::int32_t>{0, 1, 2047, 4095, 65535}))},
        Accepted{"i4_big", dict_and(">i4", "(5,)", npy_data(std::vector<std::int32_t>{0, 1, 2047, 4095, 65535}, true))},
        Accepted{"u4", dict_and("<u4", "(5,)", npy_data(std::vector<std::uint32_t>{0, 1, 2047, 4095, 65535}))},
        Accepted{"i8_big", dict_and(">i8", "(5,)", npy_data(std::vector<std::int64_t>{0, 1, 2047, 4095, 65535}, true))},
        Accepted{"u8", dict_and("<u8", "(5,)", npy_data(std::vector<std::uint64_t>{0, 1, 2047, 4095, 65535}))},
        Accepted{"u1", dict_and("|u1", "(5,)", npy_data(FIVE_BYTES)), {0, 1, 127, 200, 255}},
        Accepted{"i1", dict_and("|i1", "(5,)", npy_data(std::vector<std::int8_t>{0, 1, 127, 3, 4})),
                 {0, 1, 127, 3, 4}},
        // Written by hand rather than by numpy: other key order, double
        // quotes, no comma at the end, no padding, Python 2's long suffix.
        Accepted{"hand_written",
                 [] {
                   const std::string dict = "{\"shape\":(5L,),\"fortran_order\":False,\"descr\":\"<u2\"}";
                   std::string out = "\x93NUMPY\x01";
                   out += '\0';
                   out += static_cast<char>(dict.size());
                   out += '\0';
                   return out + dict + npy_data(FIVE);
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Npy, SignedElementsKeepTheirLow16BitsForTheInterpreterOnly) {
  write_file("signed.npy", dict_and("<i2", "(3,)", npy_data(std::vector<std::int16_t>{-1, 5, -32768})));
  Samples store(3);
  EXPECT_EQ(read_command_waveform("signed.npy", store), 3u);
  EXPECT_EQ(store, (Samples{65535, 5, 32768}));
  write_file("wide.npy", dict_and(">i8", "(3,)", npy_data(std::vector<std::int64_t>{70000, -1, 2147483647}, true)));
  EXPECT_EQ(read_command_waveform("wide.npy", store), 3u);
  EXPECT_EQ(store, (Samples{4464, 65535, 65535}));
}

// ---- values a reader refuses --------------------------------------------------

struct BadValue {
  const char* name;
  std::string bytes;
  bool command;  // the interpreter's reader, else the segment table's
  std::string message;
};
void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class RefusedValue : public Npy, public ::testing::WithParamInterface<BadValue> {};

TEST_P(RefusedValue, NamesTheSamplesIndex) {
  write_file("v.npy", GetParam().bytes);
  Samples store(8, 0xABCD);
  try {
    if (GetParam().command) {
      read_command_waveform("v.npy", store);
    } else {
      read_segment_waveform("v.npy", store);
    }
    FAIL() << "accepted";
  } catch (const OrxError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
    const bool range = dynamic_cast<const RangeError*>(&e) != nullptr;
    EXPECT_EQ(range, !GetParam().command) << "a range error for the checked readers only";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValue,
    ::testing::Values(
        BadValue{"negative_i2", dict_and("<i2", "(4,)", npy_data(std::vector<std::int16_t>{1, 2, 3, -1})), false,
                 "Range check error: sample 3 (counted from 0) of \"v.npy\" is -1, outside 0 to 65535"},
        BadValue{"negative_i2_big", dict_and(">i2", "(2,)", npy_data(std::vector<std::int16_t>{-300, 2}, true)), false,
                 "Range check error: sample 0 (counted from 0) of \"v.npy\" is -300, outside 0 to 65535"},
        BadValue{"u4_70000", dict_and("<u4", "(3,)", npy_data(std::vector<std::uint32_t>{1, 70000, 2})), false,
                 "Range check error: sample 1 (counted from 0) of \"v.npy\" is 70000, outside 0 to 65535"},
        BadValue{"i1_negative", dict_and("|i1", "(2,)", npy_data(std::vector<std::int8_t>{4, -128})), false,
                 "Range check error: sample 1 (counted from 0) of \"v.npy\" is -128, outside 0 to 65535"},
        BadValue{"i8_beyond_32_bits", dict_and("<i8", "(2,)", npy_data(std::vector<std::int64_t>{0, 2147483648LL})),
                 true, "sample 1 (counted from 0) of \"v.npy\" is 2147483648, beyond the 32-bit integer range"},
        BadValue{"u8_huge", dict_and(">u8", "(1,)", npy_data(std::vector<std::uint64_t>{UINT64_MAX}, true)), true,
                 "sample 0 (counted from 0) of \"v.npy\" is 18446744073709551615, beyond the 32-bit integer range"},
        BadValue{"u4_beyond_32_bits", dict_and("<u4", "(1,)", npy_data(std::vector<std::uint32_t>{4294967295u})), true,
                 "sample 0 (counted from 0) of \"v.npy\" is 4294967295, beyond the 32-bit integer range"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- files that are no waveform ------------------------------------------------

struct BadFile {
  const char* name;
  std::string bytes;
  std::string reason;  // after "\"bad.npy\" is not a waveform .npy file: "
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RefusedFile : public Npy, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedFile, IsAFileErrorNamingItBeforeAnySampleLands) {
  write_file("bad.npy", GetParam().bytes);
  const std::string want = "\"bad.npy\" is not a waveform .npy file: " + GetParam().reason;
  Samples slot(64, 0xABCD);
  const auto message = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const FileError& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("not a FileError: ") + e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(message([&] { read_segment_waveform("bad.npy", slot); }), want);
  EXPECT_EQ(slot, Samples(64, 0xABCD));
  EXPECT_EQ(message([&] { read_command_waveform("bad.npy", slot); }), want);
  EXPECT_EQ(slot, Samples(64, 0xABCD));
  EXPECT_EQ(message([&] { read_load_file_waveform("bad.npy"); }), want);
  EXPECT_EQ(message([&] { count_waveform_samples("bad.npy"); }), want);
}

const std::string TEN = npy_data(std::vector<std::uint16_t>(10, 7));
const char* const SAMPLE_TYPES = "; waveform samples are integers of 1, 2, 4 or 8 bytes";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFile,
    ::testing::Values(
        BadFile{"version_4", dict_and("<u2", "(10,)", TEN, 4), "it has format version 4.0 (1.0, 2.0 and 3.0 are read)"},
        BadFile{"version_1_1", [] { auto b = dict_and("<u2", "(10,)", TEN); b[7] = 1; return b; }(),
                "it has format version 1.1 (1.0, 2.0 and 3.0 are read)"},
        BadFile{"magic_only", "\x93NUMPY", "its header is cut short"},
        BadFile{"header_cut", dict_and("<u2", "(10,)", "").substr(0, 40), "its header is cut short"},
        BadFile{"header_too_long", [] {
                  std::string b = "\x93NUMPY\x02";
                  b += '\0';
                  b += std::string("\x01\x00\x01\x00", 4);  // 65537 bytes
                  return b + std::string(65537, ' ');
                }(),
                "its header of 65537 bytes is longer than any waveform's (65536 at most)"},
        BadFile{"float", dict_and("<f8", "(10,)", TEN + TEN + TEN + TEN),
                std::string("its data type '<f8' is a floating-point type") + SAMPLE_TYPES},
        BadFile{"float16", dict_and("<f2", "(10,)", TEN),
                std::string("its data type '<f2' is a floating-point type") + SAMPLE_TYPES},
        BadFile{"complex", dict_and("<c8", "(1,)", TEN), std::string("its data type '<c8' is a complex type") + SAMPLE_TYPES},
        BadFile{"unicode", dict_and("<U5", "(1,)", TEN + TEN), std::string("its data type '<U5' is a string type") + SAMPLE_TYPES},
        BadFile{"bytes", dict_and("|S4", "(1,)", TEN), std::string("its data type '|S4' is a string type") + SAMPLE_TYPES},
        BadFile{"object", dict_and("|O", "(1,)", TEN),
                std::string("its data type '|O' is an object type (reading it would mean unpickling)") + SAMPLE_TYPES},
        BadFile{"boolean", dict_and("|b1", "(1,)", TEN), std::string("its data type '|b1' is a boolean type") + SAMPLE_TYPES},
        BadFile{"datetime", dict_and("<M8[ns]", "(1,)", TEN),
                std::string("its data type '<M8[ns]' is a date or time type") + SAMPLE_TYPES},
        BadFile{"three_bytes", dict_and("<i3", "(1,)", TEN), std::string("its data type '<i3' has 3-byte integers") + SAMPLE_TYPES},
        BadFile{"spelled_out", dict_and("int16", "(1,)", TEN), std::string("its data type 'int16' is not understood") + SAMPLE_TYPES},
        BadFile{"structured", npy_file("{'descr': [('a', '<i2')], 'fortran_order': False, 'shape': (1,), }", TEN),
                std::string("its data type is a structured one (a list of fields)") + SAMPLE_TYPES},
        BadFile{"two_by_three", dict_and("<u2", "(2, 3)", TEN),
                "its array has shape (2, 3); a waveform is one-dimensional, or two-dimensional with one row or one column"},
        BadFile{"three_dimensions", dict_and("<u2", "(1, 1, 5)", TEN),
                "its array has shape (1, 1, 5); a waveform is one-dimensional, or two-dimensional with one row or one column"},
        BadFile{"single_value", dict_and("<u2", "()", TEN),
                "its array has shape (); a waveform is one-dimensional, or two-dimensional with one row or one column"},
        BadFile{"shape_no_tuple", dict_and("<u2", "(10)", TEN), "its header's 'shape' is not a tuple of whole numbers"},
        BadFile{"shape_negative", dict_and("<u2", "(-1,)", TEN), "its header's 'shape' is not a tuple of whole numbers"},
        BadFile{"extra_key", npy_file("{'descr': '<u2', 'fortran_order': False, 'shape': (10,), 'x': 1}", TEN),
                "its header has the key 'x' besides 'descr', 'fortran_order' and 'shape'"},
        BadFile{"no_shape", npy_file("{'descr': '<u2', 'fortran_order': False}", TEN), "its header has no 'shape'"},
        BadFile{"order_word", npy_file("{'descr': '<u2', 'fortran_order': 0, 'shape': (10,)}", TEN),
                "its header's 'fortran_order' is neither True nor False"},
        BadFile{"no_dictionary", npy_file("[1, 2]", TEN), "its header is no dictionary"},
        BadFile{"text_after", npy_file("{'descr': '<u2', 'fortran_order': False, 'shape': (10,)} x", TEN),
                "its header has text after the dictionary at byte 57"},
        BadFile{"escape_in_descr", npy_file("{'descr': '<u\\x32', 'fortran_order': False, 'shape': (10,)}", TEN),
                "its header's 'descr' is not a quoted type"},
        BadFile{"data_short", dict_and("<u2", "(10,)", TEN.substr(0, 19)),
                "its header announces 10 samples of 2 bytes (20 bytes), but only 19 bytes follow it"},
        BadFile{"data_short_wide", dict_and("<i8", "(3,)", TEN),
                "its header announces 3 samples of 8 bytes (24 bytes), but only 20 bytes follow it"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the readers' limits --------------------------------------------------------

TEST_F(Npy, LoadFileTakesTheCountsItTakesFromTextAndRefusesOthersSilently) {
  for (const std::size_t n : {0u, 15u, 17u, 8u}) {
    write_file("n.npy", test::npy_u16(Samples(n, 5)));
    EXPECT_FALSE(read_load_file_waveform("n.npy").has_value()) << n;
  }
  // The count decides before the values: a refused count with a bad value is still silent.
  write_file("bad_count.npy", dict_and("<i2", "(17,)", npy_data(std::vector<std::int16_t>(17, -1))));
  EXPECT_FALSE(read_load_file_waveform("bad_count.npy").has_value());
  Samples sixteen(16);
  for (std::size_t i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint16_t>(4096 + i);
  write_file("sixteen.npy", test::npy_u16(sixteen));
  EXPECT_EQ(read_load_file_waveform("sixteen.npy"), sixteen);
}

TEST_F(Npy, LoadFileTakesUpToItsLargestCount) {
  Samples most(LOAD_FILE_MAX_LINES, 2047);
  most.back() = 7;
  write_file("most.npy", test::npy_u16(most));
  const auto got = read_load_file_waveform("most.npy");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), LOAD_FILE_MAX_LINES);
  EXPECT_EQ(got->back(), 7);
  most.resize(LOAD_FILE_MAX_LINES + 16, 2047);
  write_file("most.npy", test::npy_u16(most));
  EXPECT_FALSE(read_load_file_waveform("most.npy").has_value());
}

TEST_F(Npy, SegmentFileBeyondItsSlotIsARangeErrorBeforeAnySampleLands) {
  write_file("seg.npy", test::npy_u16(Samples(5, 9)));
  Samples slot(4, 0xABCD);
  try {
    read_segment_waveform("seg.npy", slot);
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_EQ(std::string(e.what()), "Range check error: \"seg.npy\": 5 samples, more than the 4 taken here");
  }
  EXPECT_EQ(slot, Samples(4, 0xABCD));
  Samples fits(5);
  EXPECT_EQ(read_segment_waveform("seg.npy", fits), 5u);
  write_file("seg_many.npy", test::npy_u16(Samples(SEGMENT_FILE_MAX_LINES + 1, 1)));
  EXPECT_THROW(read_segment_waveform("seg_many.npy"), RangeError);
  write_file("seg_most.npy", test::npy_u16(Samples(SEGMENT_FILE_MAX_LINES, 1)));
  EXPECT_EQ(read_segment_waveform("seg_most.npy").size(), SEGMENT_FILE_MAX_LINES);
}

TEST_F(Npy, InterpreterTakesAtMostItsLineLimitAndNoMoreThanTheStore) {
  // The samples past the limit are not read, not even checked.
  write_file("cmd.npy", dict_and("<i8", "(4,)", npy_data(std::vector<std::int64_t>{1, 2, 3, INT64_MAX})));
  Samples store(10);
  EXPECT_EQ(read_command_waveform("cmd.npy", store, 3), 3u);
  EXPECT_EQ(Samples(store.begin(), store.begin() + 3), (Samples{1, 2, 3}));
  EXPECT_THROW(read_command_waveform("cmd.npy", store), ConvertError);
  Samples room(2, 0xABCD);
  EXPECT_THROW(read_command_waveform("cmd.npy", room), RangeError);
  EXPECT_EQ(room, Samples(2, 0xABCD));
  EXPECT_EQ(read_command_waveform("cmd.npy", room, 2), 2u);
}

// ---- what makes a file binary ---------------------------------------------------

TEST_F(Npy, TheBytesDecideNotTheName) {
  write_file("binary.txt", test::npy_u16({3, 4, 5}));
  EXPECT_EQ(read_segment_waveform("binary.txt"), (Samples{3, 4, 5}));
  EXPECT_TRUE(is_npy_file("binary.txt"));
  write_file("text.npy", "3\n4\n");
  EXPECT_EQ(read_segment_waveform("text.npy"), (Samples{3, 4}));
  EXPECT_FALSE(is_npy_file("text.npy"));
  // Text that starts like the magic but is not it is text (and here an invalid line).
  write_file("almost.txt", "\x93NUMPX\n");
  EXPECT_THROW(read_segment_waveform("almost.txt"), ConvertError);
  // Neither a missing file nor a folder is binary; the text reader reports them.
  EXPECT_FALSE(is_npy_file("missing.npy"));
  std::filesystem::create_directory("folder.npy");
  EXPECT_FALSE(is_npy_file("folder.npy"));
  EXPECT_THROW(read_segment_waveform("missing.npy"), FileError);
  EXPECT_THROW(read_segment_waveform("folder.npy"), FileError);
}

TEST_F(Npy, FromMemoryAsFromTheFile) {
  const std::string bytes = dict_and(">i4", "(3, 1)", npy_data(std::vector<std::int32_t>{-2, 70000, 9}, true));
  write_file("same.npy", bytes);
  NpyFile from_file("same.npy");
  NpyFile from_memory(NpyInMemory{bytes}, "same.npy");
  EXPECT_EQ(from_file.count(), 3u);
  EXPECT_EQ(from_memory.count(), 3u);
  Samples a(3), b(3);
  from_file.read(a, SampleStore::LowBits);
  from_memory.read(b, SampleStore::LowBits);
  EXPECT_EQ(a, (Samples{65534, 4464, 9}));
  EXPECT_EQ(a, b);
  const std::string short_bytes = bytes.substr(0, bytes.size() - 1);
  EXPECT_THROW(NpyFile(NpyInMemory{short_bytes}, "short.npy"), FileError);
}

TEST_F(Npy, LongArraysOfOtherSizesConvertAcrossTheirChunks) {
  // More elements than one conversion chunk holds, with the bad one far in.
  std::vector<std::int32_t> values(100000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i % 4096);
  write_file("long.npy", dict_and(">i4", "(100000,)", npy_data(values, true)));
  const Samples got = read_segment_waveform("long.npy");
  ASSERT_EQ(got.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(got[i], values[i]) << i;
  values[76543] = -5;
  write_file("long.npy", dict_and(">i4", "(100000,)", npy_data(values, true)));
  try {
    read_segment_waveform("long.npy");
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_NE(std::string(e.what()).find("sample 76543 (counted from 0)"), std::string::npos) << e.what();
  }
}

// ---- the header on its own ------------------------------------------------------

TEST(NpyHeader, ReadsWhatNumpyWritesAndTellsTheLayout) {
  const NpyHeader h = parse_npy_header("{'descr': '>i2', 'fortran_order': True, 'shape': (1, 7), }    \n");
  ASSERT_EQ(h.problem, "");
  EXPECT_EQ(h.descr, ">i2");
  EXPECT_TRUE(h.fortran_order);
  EXPECT_EQ(h.shape, (std::vector<std::uint64_t>{1, 7}));
  const NpyLayout l = npy_layout(h);
  EXPECT_EQ(l.problem, "");
  EXPECT_EQ(l.count, 7u);
  EXPECT_EQ(l.item_bytes, 2u);
  EXPECT_TRUE(l.is_signed);
  EXPECT_EQ(l.swap, std::endian::native == std::endian::little);
  EXPECT_EQ(npy_shape_text({}), "()");
  EXPECT_EQ(npy_shape_text({4096}), "(4096,)");
  EXPECT_EQ(npy_shape_text({2, 3}), "(2, 3)");
}

TEST(NpyHeader, ShapesBeyondAnyCardAreRefusedWithoutOverflow) {
  EXPECT_NE(npy_layout(parse_npy_header("{'descr':'<u8','fortran_order':False,'shape':(4611686018427387904,)}"))
                .problem.find("more samples than any card takes"),
            std::string::npos);
  EXPECT_NE(parse_npy_header("{'descr':'<u8','fortran_order':False,'shape':(99999999999999999999,)}").problem, "");
  // 2**64 + 5: a reading that wrapped around would take it for 5.
  EXPECT_NE(parse_npy_header("{'descr':'<u8','fortran_order':False,'shape':(18446744073709551621,)}").problem, "");
  // A size with a leading zero is no type numpy writes.
  EXPECT_NE(npy_layout(parse_npy_header("{'descr':'<u02','fortran_order':False,'shape':(1,)}")).problem, "");
}

}  // namespace
}  // namespace orx
