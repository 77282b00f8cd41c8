#include "waveforms/cal_file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/orx_error.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "text must end with a line break";
  return out;
}

// The 2.5 GS/s default table: 2800 MHz down to 1700 MHz.
std::vector<CalFileEntry> default_2g5() {
  const std::uint8_t offsets[12] = {0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33};
  std::vector<CalFileEntry> t;
  for (int i = 0; i < 12; ++i) t.push_back({(2800ull - 100ull * i) * 1000000ull, offsets[i]});
  return t;
}

TEST(CalFile, TwoPointFiveGigaTableGivesFifteenExactLines) {
  const auto lines = lines_of(cal_file_text("Orx2500_E_SN253_M8", default_2g5()));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "   Orx2500_E_SN253_M8");
  EXPECT_EQ(lines[1], "      (");
  EXPECT_EQ(lines[2], "         (Freq: 2800000000; Offsets: $22),");
  EXPECT_EQ(lines[3], "         (Freq: 2700000000; Offsets: $11),");
  EXPECT_EQ(lines[4], "         (Freq: 2600000000; Offsets: $00),");
  EXPECT_EQ(lines[12], "         (Freq: 1800000000; Offsets: $00),");
  EXPECT_EQ(lines[13], "         (Freq: 1700000000; Offsets: $33)");
  EXPECT_EQ(lines[14], "      );");
}

TEST(CalFile, FourGigaTableGivesFortySevenLinesEndingAt25MHz) {
  std::vector<CalFileEntry> t;
  for (int i = 0; i < 43; ++i) t.push_back({(4300ull - 100ull * i) * 1000000ull, 0x32});
  t.push_back({25000000ull, 0x0A});
  ASSERT_EQ(t.size(), cal_file_entry_count(true));
  const auto lines = lines_of(cal_file_text("Orx2500_Z_Orx41B_SN0243_M16", t));
  ASSERT_EQ(lines.size(), 47u);
  EXPECT_EQ(lines[2], "         (Freq: 4300000000; Offsets: $32),");
  EXPECT_EQ(lines[44], "         (Freq: 100000000; Offsets: $32),");
  EXPECT_EQ(lines[45], "         (Freq: 25000000; Offsets: $0A)");
  EXPECT_EQ(lines[46], "      );");
}

TEST(CalFile, EntryCountFollowsTheBoard) {
  EXPECT_EQ(cal_file_entry_count(true), 44u);
  EXPECT_EQ(cal_file_entry_count(false), 12u);
}

TEST(CalFile, EntriesOfAnotherTypeConvertUpToTheCount) {
  struct Entry {
    std::uint64_t Freq;
    std::uint8_t Offsets;
  };
  const std::array<Entry, 3> table{{{300, 0x12}, {200, 0xFF}, {100, 0x01}}};
  const auto e = to_cal_file_entries(table, 2);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(cal_file_text("d", e), "   d\n      (\n         (Freq: 300; Offsets: $12),\n"
                                   "         (Freq: 200; Offsets: $FF)\n      );\n");
}

TEST(CalFile, NameIsTheDescriptionWithCalAppended) {
  EXPECT_EQ(cal_file_name("Orx2500_E_SN253_M8"), "Orx2500_E_SN253_M8.cal");
  EXPECT_EQ(cal_file_name("USB Serial Converter"), "USB Serial Converter.cal");
  EXPECT_EQ(cal_file_name("a.b"), "a.b.cal");
}

class RefusedDescription : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedDescription, IsAFileErrorAndWritesNothing) {
  const fs::path dir = fs::absolute("cal_refused");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::string message;
  try {
    save_cal_file(GetParam(), default_2g5());
  } catch (const FileError& e) {
    message = e.what();
  }
  fs::current_path(old);
  EXPECT_NE(message.find("Cannot name the calibration file"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_THROW(cal_file_name(GetParam()), FileError);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDescription,
                         ::testing::Values("", ".", "..", ".hidden", "../evil", "a/b", "/etc/passwd",
                                           "a..b", "line\nbreak", std::string("nul\0x", 5),
                                           "tab\there", "del\x7f", std::string(252, 'n')));

TEST(CalFile, SaveWritesTheTextUnderItsNameAndReplacesAnOldFile) {
  const fs::path dir = fs::absolute("cal_save");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::ofstream("Orx2500_E_SN253_M8.cal") << "stale";
  const std::string name = save_cal_file("Orx2500_E_SN253_M8", default_2g5());
  fs::current_path(old);
  EXPECT_EQ(name, "Orx2500_E_SN253_M8.cal");
  std::ifstream in(dir / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), cal_file_text("Orx2500_E_SN253_M8", default_2g5()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orx
