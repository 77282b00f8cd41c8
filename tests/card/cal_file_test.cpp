#include "card/cal_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "card/calibration.h"
#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

// The 2.5 GS/s default table: 2800 MHz down to 1700 MHz.
std::vector<Cal_Entry> default_2g5() {
  const std::uint8_t offsets[12] = {0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33};
  std::vector<Cal_Entry> t;
  for (int i = 0; i < 12; ++i) t.push_back({(2800ull - 100ull * i) * 1000000ull, offsets[i]});
  return t;
}

TEST(CalFile, EntryCountFollowsTheBoard) {
  EXPECT_EQ(cal_file_entry_count(CalShape::Rate4G), 44u);
  EXPECT_EQ(cal_file_entry_count(CalShape::Rate2G5), 12u);
}

TEST(CalFile, NameIsTheDescriptionWithCalAppended) {
  EXPECT_EQ(cal_file_name("Orx2500_E_SN253_M8"), "Orx2500_E_SN253_M8.cal");
  EXPECT_EQ(cal_file_name("USB Serial Converter"), "USB Serial Converter.cal");
  EXPECT_EQ(cal_file_name("a.b"), "a.b.cal");
}

class RefusedDescription : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedDescription, IsAFileErrorAndWritesNothing) {
  test::ScratchDir scratch;  // ctest runs the cases side by side
  std::string message;
  try {
    save_cal_file(GetParam(), default_2g5());
  } catch (const FileError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Cannot name the calibration file"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
  EXPECT_THROW(cal_file_name(GetParam()), FileError);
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
  // The 15-line layout of the built-in rows.
  const std::string text = s.str();
  EXPECT_EQ(text, format_cal_file("Orx2500_E_SN253_M8", default_2g5()));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  EXPECT_EQ(text.substr(0, 46), "   Orx2500_E_SN253_M8\n      (\n         (Freq: ");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orx
