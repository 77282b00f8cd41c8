/*
 * Checks three readers of waveform text files, one sample per line, and the LineStream that feeds
 * them. The readers differ in policy: Load File refuses a wrong line count without an error, the
 * segment reader reports values outside 16 bits, and the command reader keeps their low 16 bits.
 * read_with() brings their results to one Outcome type, so that one table can hold the
 * expectations for all three. LineStream is compared with a plain splitter, and its fast path for
 * short digit lines with next() and with its portable variant. Random input comes from fixed
 * seeds, so a failure can be repeated.
 */
#include "waveforms/waveform_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <variant>

#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/line_conversion.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;

// Binary mode keeps the line ends as given, where text mode may turn LF into CR LF on some
// platforms. The stream closes on return, so the bytes are written out before a reader opens the
// file.
void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string repeat(const std::string& line, std::size_t n) {
  std::string s;
  // Some tests ask for millions of lines, so the final size is reserved once.
  s.reserve(line.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += line;
  return s;
}

enum class Reader { LoadFile, Segment, Command };

// What a reader makes of a file: samples, a silent refusal, or an error.
struct Refused {};
struct Error {
  enum Kind { Convert, Range } kind;
  std::string message;
};
using Outcome = std::variant<Samples, Refused, Error>;

// Turns the three ways a reader can end into one value: an empty optional becomes Refused, and the
// two exception types become an Error with their message. Other exceptions pass through to the
// test.
Outcome read_with(Reader r, const std::string& file) {
  try {
    switch (r) {
      case Reader::LoadFile: {
        auto s = read_load_file_waveform(file);
        if (!s) return Refused{};
        return *s;
      }
      case Reader::Segment:
        return read_segment_waveform(file);
      case Reader::Command: {
        // The store has the largest size the command reader may need and is then cut to the count
        // it returns.
        Samples store(COMMAND_SAMPLES_MAX);
        store.resize(read_command_waveform(file, store));
        return store;
      }
    }
  } catch (const ConvertError& e) {
    return Error{Error::Convert, e.what()};
  } catch (const RangeError& e) {
    return Error{Error::Range, e.what()};
  }
  // The switch returns for each Reader, so this is reached only by a value outside the enum.
  return Refused{};
}

std::string describe(const Outcome& o) {
  if (std::holds_alternative<Refused>(o)) return "refused";
  if (auto* e = std::get_if<Error>(&o))
    return std::string(e->kind == Error::Convert ? "ConvertError: " : "RangeError: ") + e->message;
  const Samples& s = std::get<Samples>(o);
  std::string out = std::to_string(s.size()) + " samples:";
  // Twenty samples are enough for a message; the count before them still tells two long results
  // apart.
  for (std::size_t i = 0; i < s.size() && i < 20; ++i) out += " " + std::to_string(s[i]);
  return out;
}

Samples with(std::size_t n, std::uint16_t fill, std::size_t at, std::uint16_t value) {
  Samples s(n, fill);
  // at() throws on a wrong index instead of writing outside the vector.
  s.at(at) = value;
  return s;
}

const Error kRange{Error::Range, "Range check error"};
// The message quotes the line exactly as read, with its blanks, so cases can check that nothing
// was trimmed.
Error invalid(const std::string& text) { return {Error::Convert, "\"" + text + "\" is an invalid integer"}; }

// Written out because Refused and Error have no operator==, which a comparison of the variants
// would need. The index check comes first, so std::get on `b` cannot throw, and two Refused values
// are equal without further checks.
bool same(const Outcome& a, const Outcome& b) {
  if (a.index() != b.index()) return false;
  if (auto* x = std::get_if<Error>(&a)) {
    const Error& y = std::get<Error>(b);
    return x->kind == y.kind && x->message == y.message;
  }
  if (auto* x = std::get_if<Samples>(&a)) return *x == std::get<Samples>(b);
  return true;
}

// One file content with the outcome expected of each reader. `name` serves as the test name and as
// the file name, so it must be valid as both.
struct FileCase {
  const char* name;
  std::string bytes;
  Outcome load_file;
  Outcome segment;
  Outcome command;
};

class ReaderPolicies : public ::testing::TestWithParam<FileCase> {
 protected:
  test::ScratchDir scratch;
};

TEST_P(ReaderPolicies, EachReaderAsSpecified) {
  const FileCase& c = GetParam();
  const std::string file = std::string(c.name) + ".txt";
  write_file(file, c.bytes);
  // The order Load File, Segment, Command must be the same in the three arrays below, as they are
  // matched by index.
  const Outcome got[3] = {read_with(Reader::LoadFile, file), read_with(Reader::Segment, file),
                          read_with(Reader::Command, file)};
  const Outcome* want[3] = {&c.load_file, &c.segment, &c.command};
  const char* names[3] = {"Load File", "Download Segments", "interpreter"};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(same(got[i], *want[i]))
        << names[i] << ": got " << describe(got[i]) << ", want " << describe(*want[i]);
}

// Sixteen lines is a count that suits each reader; Load File refuses 15 and 17 in the cases below.
const Samples k16(16, 2047);

// The command reader wraps values, so -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464,
// where the others report a range error. The first bad line decides the error: with 70000 before
// "abc", only the command reader gets as far as "abc". Load File judges the line count before the
// content, so 17 lines with a bad one are refused without an error. The prefixes $, x and 0x mark
// hexadecimal, % binary and & octal, so &17 is 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderPolicies,
    ::testing::Values(
        FileCase{"LF", repeat("2047\n", 16), k16, k16, k16},
        FileCase{"CR", repeat("2047\r", 16), k16, k16, k16},
        FileCase{"CRLF", repeat("2047\r\n", 16), k16, k16, k16},
        FileCase{"MixedEndings", repeat("2047\n2047\r2047\r\n2047\n", 4), k16, k16, k16},
        FileCase{"LastLineWithoutEnding", repeat("2047\n", 15) + "5",
                 with(16, 2047, 15, 5), with(16, 2047, 15, 5), with(16, 2047, 15, 5)},
        FileCase{"LastLineCRWithoutLF", repeat("2047\r\n", 15) + "5\r",
                 with(16, 2047, 15, 5), with(16, 2047, 15, 5), with(16, 2047, 15, 5)},
        FileCase{"EmptyLineInTheMiddle", "1\n\n" + repeat("2\n", 14), invalid(""), invalid(""),
                 invalid("")},
        FileCase{"EmptyLineInCRLF", "1\r\n\r\n" + repeat("2\r\n", 14), invalid(""), invalid(""),
                 invalid("")},
        FileCase{"MinusOne", repeat("0\n", 3) + "-1\n" + repeat("0\n", 12), kRange, kRange,
                 with(16, 0, 3, 65535)},
        FileCase{"Value70000", "70000\n" + repeat("0\n", 15), kRange, kRange,
                 with(16, 0, 0, 4464)},
        FileCase{"Abc", repeat("0\n", 5) + "abc\n" + repeat("0\n", 10), invalid("abc"),
                 invalid("abc"), invalid("abc")},
        FileCase{"TrailingBlank", "2047 \n" + repeat("0\n", 15), invalid("2047 "),
                 invalid("2047 "), invalid("2047 ")},
        FileCase{"LeadingBlankAndBases",
                 " 2047\n$7FF\nx7FF\n0x7ff\n%11\n&17\n4096\n65535\n" + repeat("0\n", 8),
                 Samples{2047, 2047, 2047, 2047, 3, 15, 4096, 65535, 0, 0, 0, 0, 0, 0, 0, 0},
                 Samples{2047, 2047, 2047, 2047, 3, 15, 4096, 65535, 0, 0, 0, 0, 0, 0, 0, 0},
                 Samples{2047, 2047, 2047, 2047, 3, 15, 4096, 65535, 0, 0, 0, 0, 0, 0, 0, 0}},
        FileCase{"RangeErrorBeforeLaterBadLine", "70000\nabc\n" + repeat("0\n", 14), kRange,
                 kRange, invalid("abc")},
        FileCase{"SeventeenLines", repeat("1\n", 17), Refused{}, Samples(17, 1), Samples(17, 1)},
        FileCase{"SeventeenLinesOneBad", repeat("1\n", 16) + "abc\n", Refused{}, invalid("abc"),
                 invalid("abc")},
        FileCase{"FifteenLines", repeat("1\n", 15), Refused{}, Samples(15, 1), Samples(15, 1)},
        FileCase{"Empty", "", Refused{}, Samples{}, Samples{}},
        FileCase{"OneLineEnd", "\n", Refused{}, invalid(""), invalid("")},
        FileCase{"BlanksOnly", "   \n" + repeat("0\n", 15), invalid("   "), invalid("   "),
                 invalid("   ")},
        FileCase{"LineOf256Characters", std::string(255, '0') + "1\n" + repeat("0\n", 15),
                 invalid(std::string(255, '0') + "1"), invalid(std::string(255, '0') + "1"),
                 invalid(std::string(255, '0') + "1")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFileReader, MoreThan8388608LinesIsRefusedSilently) {
  test::ScratchDir scratch;
  // Sixteen lines too many instead of one: the total still meets the rule on multiples, so the
  // refusal can come only from the upper limit.
  write_file("too_many.txt", repeat("0\n", LOAD_FILE_MAX_LINES + 16));
  EXPECT_FALSE(read_load_file_waveform("too_many.txt").has_value());
  write_file("most.txt", repeat("0\n", LOAD_FILE_MAX_LINES));
  const auto s = read_load_file_waveform("most.txt");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->size(), LOAD_FILE_MAX_LINES);
  std::filesystem::remove("too_many.txt");
  std::filesystem::remove("most.txt");
}

TEST(SegmentReader, MoreThan1048576LinesIsARangeError) {
  test::ScratchDir scratch;
  // One line too many is enough here, since the segment reader has no rule on multiples.
  write_file("seg_many.txt", repeat("1\n", SEGMENT_FILE_MAX_LINES + 1));
  EXPECT_THROW(read_segment_waveform("seg_many.txt"), RangeError);
  write_file("seg_most.txt", repeat("1\n", SEGMENT_FILE_MAX_LINES));
  EXPECT_EQ(read_segment_waveform("seg_most.txt").size(), SEGMENT_FILE_MAX_LINES);
}

TEST(SegmentReader, IntoAWindowSlot) {
  test::ScratchDir scratch;
  write_file("slot.txt", "1\n2\n3\n");
  // The 9s show which entries were written: a file of three lines must leave the fourth alone. A
  // slot that is too small gives an error and no shortened result.
  Samples slot(4, 9);
  EXPECT_EQ(read_segment_waveform("slot.txt", slot), 3u);
  EXPECT_EQ(slot, (Samples{1, 2, 3, 9}));
  Samples small(2);
  EXPECT_THROW(read_segment_waveform("slot.txt", small), RangeError);
}

// A line limit ends the reading before later lines are looked at, so three lines are accepted here
// although the fourth is bad. Without a limit the size of the store is the bound, and a longer
// file is an error.
TEST(CommandReader, TakesTheFirstLinesOnlyAndStopsAtTheStore) {
  test::ScratchDir scratch;
  write_file("cmd.txt", "1\n2\n3\nabc\n");
  Samples store(10, 0);
  EXPECT_EQ(read_command_waveform("cmd.txt", store, 3), 3u);  // the bad 4th line is not read
  EXPECT_EQ(store[2], 3);
  EXPECT_THROW(read_command_waveform("cmd.txt", store), ConvertError);
  write_file("cmd_long.txt", "1\n2\n3\n");
  Samples room(2);
  EXPECT_THROW(read_command_waveform("cmd_long.txt", room), RangeError);
  EXPECT_EQ(read_command_waveform("cmd_long.txt", room, 2), 2u);
  EXPECT_EQ(read_command_waveform("cmd_long.txt", store, 10), 3u);  // fewer lines than asked
}

TEST(WaveformReaders, MissingFileIsAFileError) {
  test::ScratchDir scratch;
  // Removing a file that does not exist is no error, so this line merely makes sure of the
  // starting state.
  std::filesystem::remove("missing.txt");
  try {
    read_segment_waveform("missing.txt");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open file \"missing.txt\"");
  }
  EXPECT_THROW(read_load_file_waveform("missing.txt"), FileError);
  Samples store(4);
  EXPECT_THROW(read_command_waveform("missing.txt", store), FileError);
}

// A case of its own because POSIX systems let a directory be opened for reading and fail only at
// the first read.
TEST(WaveformReaders, ADirectoryIsAFileError) {
  test::ScratchDir scratch;
  std::filesystem::create_directories("a_folder");
  EXPECT_THROW(read_segment_waveform("a_folder"), FileError);
}

// Splits the whole text the plain way, for comparison.
std::vector<std::string> reference_lines(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // Tells whether characters have come since the last line end. A text ending in "\n" therefore
  // has no extra empty line after it, while "1\n2" gives two lines.
  bool open = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') {
      out.push_back(cur);
      cur.clear();
      open = false;
      // Steps over the LF of a CR LF pair, so the pair counts as one end. "\r\r\n" therefore ends
      // two lines.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      cur += s[i];
      open = true;
    }
  }
  if (open) out.push_back(cur);
  return out;
}

// With buffers of 1 to 3 bytes, the CR and the LF of one pair often fall into different fills,
// where a careless reader would see an extra empty line. The same text is read from the file and
// from memory.
TEST(LineStream, AgreesWithAPlainSplitterAtEveryBufferSize) {
  test::ScratchDir scratch;
  std::mt19937 rng(11);
  const char* pieces[] = {"\n", "\r", "\r\n", "1", "23", "abc", " ", "\n\n", "\r\r\n"};
  for (int round = 0; round < 30; ++round) {
    std::string text;
    const int parts = static_cast<int>(rng() % 60);
    // The 9 is the number of entries in `pieces` and has to follow a change of that list.
    for (int i = 0; i < parts; ++i) text += pieces[rng() % 9];
    write_file("split.txt", text);
    const auto want = reference_lines(text);
    for (std::size_t buffer : {1u, 2u, 3u, 5u, 8u, 64u, 4096u}) {
      LineStream from_file("split.txt", buffer);
      LineStream from_memory(TextInMemory{text}, buffer);
      for (LineStream* lines : {&from_file, &from_memory}) {
        // Holds copies, because the view from next() need not stay valid once the next line is
        // read.
        std::vector<std::string> got;
        std::string_view line;
        while (lines->next(line)) got.emplace_back(line);
        ASSERT_EQ(got, want) << "buffer " << buffer << " text size " << text.size()
                             << (lines == &from_memory ? " in memory" : " from the file");
      }
    }
  }
}

std::string numbered(int lines) {
  std::string s;
  // Multiples of 7 make the values differ from line to line, so a lost or doubled line shows.
  for (int i = 0; i < lines; ++i) s += std::to_string(i * 7) + "\n";
  return s;
}

// The readers give the same samples, counts and errors from memory as from the file.
TEST(LineStream, ReadersFromMemoryAgreeWithReadersFromTheFile) {
  test::ScratchDir scratch;
  // The texts cover a good file, a bad line after 32 good ones, a file of exactly the 20 lines the
  // command reader is limited to below, mixed ends with a value above 16 bits, and a line far
  // longer than the small buffer.
  const std::string texts[] = {numbered(16), numbered(32) + "x\n", numbered(20), "1\r\n2\r" + numbered(14) + "70000\n",
                               std::string(5000, '7') + "\n" + numbered(15)};
  for (const std::string& text : texts) {
    write_file("same.txt", text);
    for (std::size_t buffer : {std::size_t{3}, LINE_BUFFER_BYTES}) {
      // Turns a result or an error into text, so both sides can be compared even when both throw.
      const auto outcome = [](auto&& read) -> std::string {
        try {
          return read();
        } catch (const OrxError& e) {
          return std::string("error: ") + e.what();
        }
      };
      const auto show = [](const std::vector<std::uint16_t>& v) {
        std::string s;
        for (auto x : v) s += std::to_string(x) + ",";
        return s;
      };
      EXPECT_EQ(outcome([&] {
                  // Each read needs a new LineStream, since reading uses it up.
                  LineStream lines(TextInMemory{text}, buffer);
                  const auto r = read_load_file_waveform(lines);
                  return r ? show(*r) : std::string("refused");
                }),
                outcome([&] {
                  const auto r = read_load_file_waveform("same.txt");
                  return r ? show(*r) : std::string("refused");
                }));
      EXPECT_EQ(outcome([&] {
                  LineStream lines(TextInMemory{text}, buffer);
                  return show(read_segment_waveform(lines));
                }),
                outcome([&] { return show(read_segment_waveform("same.txt")); }));
      std::vector<std::uint16_t> a(24), b(24);
      EXPECT_EQ(outcome([&] {
                  LineStream lines(TextInMemory{text}, buffer);
                  return std::to_string(read_command_waveform(lines, a, 20));
                }),
                outcome([&] { return std::to_string(read_command_waveform("same.txt", b, 20)); }));
      // Also compares what was stored before an error; both vectors start as zeros.
      EXPECT_EQ(a, b);
    }
  }
}

// The line is 100 times as long as the buffer. More than 255 characters of it are kept, which
// still makes the conversion refuse it, and the rest is skipped so that the next call gives "5".
TEST(LineStream, AVeryLongLineIsKeptOnlyInPart) {
  test::ScratchDir scratch;
  const std::string text = std::string(100000, '7') + "\n5\n";
  write_file("long.txt", text);
  LineStream lines("long.txt", 1000);
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_GT(line.size(), 255u);
  EXPECT_LE(line.size(), LINE_TEXT_KEPT + 1);
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "5");
  EXPECT_FALSE(lines.next(line));
  EXPECT_THROW(read_segment_waveform("long.txt"), ConvertError);
}

// The fast path and next() used in turns give the plain splitter's lines in
// order; every value the fast path gives is a line of 1 to 7 digits and
// nothing else, read as the line conversion reads it.
TEST(LineStream, FastPathAgreesWithThePlainSplitter) {
  test::ScratchDir scratch;
  std::mt19937 rng(23);
  // The first three entries must stay the line ends, as the loop below picks them with rng() % 3.
  // "/" and ":" are the ASCII neighbours of 0 and 9, "\x80" has its top bit set, and eight digits
  // are one more than the fast path takes.
  const char* pieces[] = {"\n", "\r", "\r\n", "0", "7", "42", "0815", "4095", "65536",
                          "1234567", "12345678", "123456789", "abc", " ", "/", ":", "\x80",
                          "-1", "$7FF", "\r\r\n", "\n\n"};
  const std::size_t kinds = std::size(pieces);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    // Mostly plain lines with CR LF, LF or CR ends, salted with everything else.
    const int parts = 200 + static_cast<int>(rng() % 2000);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 4 != 0) {
        // Odd rounds use up to seven digits, even rounds values below 4096. As the path changes
        // every two rounds, both ranges meet both paths.
        text += std::to_string(rng() % (round % 2 ? 10000000 : 4096));
        text += pieces[rng() % 3];
      } else {
        text += pieces[rng() % kinds];
      }
    }
    write_file("fast_split.txt", text);
    const auto want = reference_lines(text);
    for (std::size_t buffer : {64u, 65u, 66u, 100u, 777u, 4096u, 1u << 18}) {
      // Each path on its own against the splitter; the next test compares them.
      LineStream lines("fast_split.txt", buffer,
                       round % 4 < 2 ? PlainPath::Best : PlainPath::Portable);
      std::size_t at = 0;
      std::size_t fast = 0;
      std::uint32_t values[70];
      for (;;) {
        const std::size_t max = 1 + rng() % std::size(values);
        // Returns how many plain lines it converted, and 0 when the next line has to go through
        // next().
        const std::size_t n = lines.next_plain(values, max);
        ASSERT_LE(n, max);
        for (std::size_t i = 0; i < n; ++i, ++at) {
          ASSERT_LT(at, want.size());
          const std::string& line = want[at];
          ASSERT_TRUE(!line.empty() && line.size() <= 7 &&
                      line.find_first_not_of("0123456789") == std::string::npos)
              << "line " << at << " \"" << line << "\" is not plain";
          ASSERT_EQ(values[i], static_cast<std::uint32_t>(convert_integer_word(line)))
              << "line " << at;
        }
        fast += n;
        // After a successful call the fast path is tried again. Only a result of 0 hands one line
        // to next(), which also detects the end of the file.
        if (n > 0) continue;
        std::string_view line;
        if (!lines.next(line)) break;
        ASSERT_LT(at, want.size());
        ASSERT_EQ(line, want[at]) << "line " << at << " buffer " << buffer;
        ++at;
      }
      EXPECT_EQ(at, want.size()) << "buffer " << buffer;
      if (buffer >= 4096) {
        // Without this check the test would pass even if next() did all the work.
        EXPECT_GT(fast, want.size() / 2) << "the fast path hardly ran";
      }
    }
  }
}

// Reads `file` with the vector path and with the portable path side by side,
// with the same random `max` (up to `max_cap`) per call: both stop at the same
// lines and give the same values, call by call. Returns how many lines came on
// the fast path.
std::size_t expect_paths_agree(const std::string& file, std::size_t buffer, std::mt19937& rng,
                               std::size_t max_cap = 70) {
  LineStream vec(file, buffer, PlainPath::Best);
  LineStream port(file, buffer, PlainPath::Portable);
  std::vector<std::uint32_t> a(max_cap);
  std::vector<std::uint32_t> b(max_cap);
  std::size_t fast = 0;
  for (std::size_t call = 0;; ++call) {
    // One draw serves both streams, since a different `max` would make them stop at different
    // lines.
    const std::size_t max = 1 + rng() % max_cap;
    const std::size_t n = vec.next_plain(a.data(), max);
    EXPECT_EQ(n, port.next_plain(b.data(), max)) << "call " << call << " buffer " << buffer;
    // ASSERT macros need a function that returns void, so a failed EXPECT is followed by this
    // check to leave early.
    if (::testing::Test::HasFailure()) return fast;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(a[i], b[i]) << "call " << call << " buffer " << buffer;
      if (::testing::Test::HasFailure()) return fast;
    }
    fast += n;
    if (n > 0) continue;
    std::string_view x;
    std::string_view y;
    const bool more = vec.next(x);
    EXPECT_EQ(more, port.next(y)) << "call " << call << " buffer " << buffer;
    if (!more || ::testing::Test::HasFailure()) return fast;
    EXPECT_EQ(x, y) << "call " << call << " buffer " << buffer;
  }
}

// On files of 1 to 7 digit lines with every line end and odd lines mixed in.
TEST(LineStream, VectorPathAgreesWithThePortablePath) {
  test::ScratchDir scratch;
  // Without a vector path there is nothing to compare with the portable one.
  if (!LineStream::vector_path_available()) GTEST_SKIP() << "no vector path on this CPU";
  std::mt19937 rng(41);
  const char* ends[] = {"\n", "\r", "\r\n"};
  const char* odd[] = {"", "12345678", "123456789", "abc", " 5", "5 ", "-1", "$7F", "0x10",
                       "/", ":", "\x80", "\r\r\n", "\n\n", "99999999"};
  for (int round = 0; round < 30; ++round) {
    std::string text;
    const int lines = 500 + static_cast<int>(rng() % 5000);
    // One line in 3 to 202 is odd, so some files break the fast path constantly and others let it
    // run long.
    const unsigned odd_every = 3 + rng() % 200;
    for (int i = 0; i < lines; ++i) {
      if (rng() % odd_every == 0) {
        text += odd[rng() % std::size(odd)];
      } else {
        const unsigned digits = 1 + rng() % 7;
        for (unsigned d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
      }
      // Mostly one kind of line end per file, like real files, or all mixed.
      text += ends[round % 4 == 3 ? rng() % 3 : (rng() % 16 == 0 ? rng() % 3 : round % 3)];
    }
    if (rng() % 2) text += std::to_string(rng() % 100000);  // a last line without an end
    write_file("vector_split.txt", text);
    for (std::size_t buffer : {64u, 71u, 200u, 4096u, 1u << 18}) {
      const std::size_t fast = expect_paths_agree("vector_split.txt", buffer, rng);
      // One difference would repeat for other buffers and rounds, so the first one ends the test.
      if (HasFailure()) return;
      if (buffer >= 4096) {
        EXPECT_GT(fast, static_cast<std::size_t>(lines) / 2) << "the fast path hardly ran";
      }
    }
  }
  std::filesystem::remove("vector_split.txt");
}

// One odd line at every offset where it lies across the 256th or the 512th
// byte read on the fast path (the boundaries of the vector path's steps),
// between plain lines; the part of the line after a boundary looks plain.
TEST(LineStream, VectorPathAgreesOnAnOddLineAcrossBoundaries) {
  test::ScratchDir scratch;
  if (!LineStream::vector_path_available()) GTEST_SKIP() << "no vector path on this CPU";
  std::mt19937 rng(43);
  // "1234567\r" depends on the end that follows: with LF it forms one plain line ending in CR LF,
  // with CR LF it is a plain line and an empty one. The last entry is 71 bytes long.
  const std::string odd[] = {"1 2", "12345a7", "a", "12345678", "123456789012", "-5", "7 ",
                             "1234567\r", std::string(70, ' ') + "5"};
  for (const std::string end : {"\n", "\r\n"}) {
    for (const std::string& line : odd) {
      std::vector<std::size_t> offsets;
      // Offsets run from two bytes before the line would reach the boundary to two bytes after it.
      // The smallest is 256 - 71 - 2 = 183, so the unsigned subtraction cannot wrap.
      for (std::size_t boundary : {256u, 512u})
        for (std::size_t o = boundary - line.size() - 2; o <= boundary + 2; ++o) offsets.push_back(o);
      for (std::size_t offset : offsets) {
        // The first line takes the first 8 bytes, which next() reads; lines of
        // one and two digits then fill exactly `offset` bytes.
        std::string text = "1234567" + end;
        const std::size_t one = 1 + end.size();
        // Finds how many one-digit lines leave a rest that two-digit lines divide evenly. With LF
        // the lines take 2 and 3 bytes, so offset 254 needs 1 short line and 252 / 3 = 84 longer
        // ones. The two lengths differ by one, so a fitting count turns up within a few steps.
        std::size_t ones = 0;
        while ((offset - ones * one) % (one + 1) != 0) ++ones;
        text += repeat("1" + end, ones) + repeat("12" + end, (offset - ones * one) / (one + 1));
        text += line + end + repeat("4095" + end, 100);
        write_file("vector_odd.txt", text);
        // The high cap lets most calls run up to the odd line instead of ending at `max` before
        // it.
        expect_paths_agree("vector_odd.txt", 4096, rng, 4096);
        if (HasFailure()) {
          ADD_FAILURE() << "odd line \"" << line << "\" at " << offset;
          return;
        }
      }
    }
  }
  std::filesystem::remove("vector_odd.txt");
}

// The readers as the line conversion and the reader rules say, line by line.
Outcome reference_read(Reader r, const std::string& text) {
  const auto lines = reference_lines(text);
  // The count is judged before a line is converted, so a bad line in a file of the wrong length
  // goes unreported.
  if (r == Reader::LoadFile &&
      (lines.size() < LOAD_FILE_MIN_LINES || lines.size() > LOAD_FILE_MAX_LINES ||
       lines.size() % LOAD_FILE_LINE_MULTIPLE != 0))
    return Refused{};
  Samples out;
  for (const std::string& line : lines) {
    std::int32_t v = 0;
    try {
      // Conversion comes before the range checks, so text that is no integer gives a conversion
      // error for each reader.
      v = convert_integer_word(line);
    } catch (const ConvertError&) {
      return invalid(line);
    }
    // The command reader skips the range check below and wraps the value instead.
    if (r == Reader::Command) {
      out.push_back(sample_low_16_bits(v));
      continue;
    }
    // For the segment reader, a line beyond the maximum is a range error just like a value outside
    // 16 bits.
    if (v < 0 || v > 0xFFFF || (r == Reader::Segment && out.size() == SEGMENT_FILE_MAX_LINES))
      return kRange;
    out.push_back(static_cast<std::uint16_t>(v));
  }
  return out;
}

struct LongFileCase {
  const char* name;
  std::string odd_line;
};

class LongFile : public ::testing::TestWithParam<LongFileCase> {
 protected:
  test::ScratchDir scratch;
};

// A long file of plain lines (read on the fast path) with one other line at
// the start, inside, or at the end: every reader as the line-by-line rules say.
TEST_P(LongFile, OneOddLineAnywhere) {
  const std::string file = std::string("long_") + GetParam().name + ".txt";
  std::mt19937 rng(3);
  // The odd line goes to the first three places, to two places inside and to the last two of the
  // 3200 lines.
  for (std::size_t at : {0u, 1u, 2u, 9u, 1500u, 3198u, 3199u}) {
    std::string text;
    for (std::size_t i = 0; i < 3200; ++i) {
      text += i == at ? GetParam().odd_line : std::to_string(rng() % 4096);
      // Every third line ends in CR LF and the rest in LF, so both ends occur around the odd line.
      text += i % 3 == 0 ? "\r\n" : "\n";
    }
    write_file(file, text);
    for (Reader r : {Reader::LoadFile, Reader::Segment, Reader::Command}) {
      const Outcome got = read_with(r, file);
      const Outcome want = reference_read(r, text);
      EXPECT_TRUE(same(got, want)) << "reader " << static_cast<int>(r) << " odd line at " << at
                                   << ": got " << describe(got) << ", want " << describe(want);
    }
  }
  std::filesystem::remove(file);
}

// Some of these lines are plain digits and still special: 9999999 fits the fast path but not 16
// bits, so the command reader keeps 38527, and "0000007" has seven digits but the value 7. Eight
// and nine digits are too long for the fast path and must come out right through next().
INSTANTIATE_TEST_SUITE_P(
    Lines, LongFile,
    ::testing::Values(LongFileCase{"Letters", "abc"}, LongFileCase{"Empty", ""},
                      LongFileCase{"Above16Bits", "70000"}, LongFileCase{"SevenDigits", "9999999"},
                      LongFileCase{"EightDigits", "12345678"},
                      LongFileCase{"NineDigits", "123456789"},
                      LongFileCase{"LeadingZeros", "0000007"}, LongFileCase{"MinusOne", "-1"},
                      LongFileCase{"LeadingBlank", " 5"}, LongFileCase{"TrailingBlank", "5 "},
                      LongFileCase{"Hex", "0x10"}, LongFileCase{"Colon", "12:"},
                      LongFileCase{"Slash", "/12"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
