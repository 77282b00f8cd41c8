// A save that fails part-way (here: the file-size limit, as with a full disk)
// throws FileError and leaves the previous file exactly as it was, with no
// temporary file left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/orx_error.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/file_size_limit.h"
#include "card/cal_file.h"
#include "waveforms/segment_table.h"
#include "waveforms/segment_table_file.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

using test::read_all;

struct Writer {
  const char* name;
  const char* file;  // the name the writer gives the file, in the working folder
  std::function<void()> save;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

std::vector<Cal_Entry> some_entries() {
  std::vector<Cal_Entry> e(cal_file_entry_count(CalShape::Rate2G5));
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = {100000000ull * (i + 1), static_cast<std::uint8_t>(i)};
  return e;
}

class FailingWrite : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    dir_ = fs::absolute(fs::path("failing_write_") += GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  fs::path dir_, home_;
};

TEST_P(FailingWrite, KeepsTheOldFileWhole) {
  const Writer& w = GetParam();
  // The old file is longer than the limit, so the limit cannot touch it.
  const std::string old = "the previous version\n" + std::string(200, 'o');
  std::ofstream(w.file, std::ios::binary) << old;

  // Without the limit the writer does replace the file: the test sees a real save.
  w.save();
  const std::string saved = read_all(w.file);
  ASSERT_NE(saved, old);
  ASSERT_GT(saved.size(), 64u);
  std::ofstream(w.file, std::ios::binary | std::ios::trunc) << old;

  {
    test::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.active());
    EXPECT_THROW(w.save(), FileError);
  }
  EXPECT_EQ(read_all(w.file), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{w.file});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailingWrite,
    ::testing::Values(
        Writer{"segment_table", "MSeg_Default.txt",
               [] { save_segment_table(make_segment_table(), "MSeg_Default.txt"); }},
        Writer{"cal_file", "Orx2500_E_SN322_M8.cal",
               [] { save_cal_file("Orx2500_E_SN322_M8", some_entries()); }}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
