// The dump replaces its files whole: a dump that fails part-way leaves the
// previous dump readable as it was and no temporary files beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "common/orx_error.h"
#include "tests/simulator/sim_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace orx::sim {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

class DumpFailingWrite : public test::SimFixture {
 protected:
  test::ScratchDir scratch;
};

TEST_F(DumpFailingWrite, PreviousDumpStaysWhole) {
  const fs::path dir = fs::absolute("dump");
  open_and_reset();
  ASSERT_EQ(lib().Write_Reg(1, MRK2_Pos_Reg, 11), 0u);
  sim->write_dump(dir.string());
  const auto before = folder_contents(dir);
  ASSERT_TRUE(before.count("dev0.json"));
  ASSERT_GT(before.at("dev0.json").size(), 64u);

  ASSERT_EQ(lib().Write_Reg(1, MRK2_Pos_Reg, 12345), 0u);
  {
    test::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.active());
    EXPECT_THROW(sim->write_dump(dir.string()), FileError);
  }
  EXPECT_EQ(folder_contents(dir), before);

  // Once writing works again the new state replaces the old one.
  sim->write_dump(dir.string());
  EXPECT_NE(folder_contents(dir).at("dev0.json"), before.at("dev0.json"));
  EXPECT_EQ(folder_contents(dir).size(), before.size());
}

}  // namespace
}  // namespace orx::sim
