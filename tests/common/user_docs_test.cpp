/*
 * Checks where a user document is looked up: the installed copy under the program's prefix if that
 * file exists, otherwise a path in the source tree.
 */
#include "common/user_docs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

namespace fs = std::filesystem;

struct DocCase {
  const char* name;
  bool installed;  // the document lies at its place under PREFIX
  const char* expected_under_prefix;  // "" when the source tree's path is expected
  const char* expected_otherwise;
};

class UserDocs : public ::testing::TestWithParam<DocCase> {};

TEST_P(UserDocs, NamesTheInstalledCopyBesideTheProgramElseTheSourceTrees) {
  test::ScratchDir scratch;
  const DocCase& c = GetParam();
  const fs::path prefix = fs::current_path() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/doc/orx2500/docs");
  // The folders are made in every case, so only the file itself decides between the two answers.
  // README.md lies one level above docs.
  if (c.installed) test::write_file((prefix / c.expected_under_prefix).string(), "#\n");
  const std::string got = user_doc_beside((prefix / "bin/orx2500_gui").string(), c.name);
  if (*c.expected_under_prefix)
    EXPECT_EQ(got, (prefix / c.expected_under_prefix).string());
  else
    EXPECT_EQ(got, c.expected_otherwise);
}

// The cases go by number, as each document name occurs twice and its dot is not allowed in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDocs,
    ::testing::Values(DocCase{"troubleshooting.md", true, "share/doc/orx2500/docs/troubleshooting.md", ""},
                      DocCase{"README.md", true, "share/doc/orx2500/README.md", ""},
                      DocCase{"troubleshooting.md", false, "", "docs/troubleshooting.md"},
                      DocCase{"README.md", false, "", "README.md"}));

// An empty program path gives no prefix to search, so the source tree's path is returned.
TEST(UserDocs, WithoutAKnownProgramPathTheSourceTreesIsNamed) {
  EXPECT_EQ(user_doc_beside("", "installing.md"), "docs/installing.md");
}

}  // namespace
}  // namespace orx
