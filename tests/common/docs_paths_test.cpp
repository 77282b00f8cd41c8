// The maintainer's map and the testing guide name the tree's files and folders
// in backticks; a file moved or renamed without them fails here. A name with a
// '/' is read from the top of the tree; a bare file name ("main.cpp", named in
// its folder's row) must be some file of the tree. A trailing '*' stands for
// the rest of a name ("panel/life_cycle.*").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orx {
namespace {

namespace fs = std::filesystem;

// Names the documents give to files the program or its clients make at run time.
const std::set<std::string> RUN_TIME_FILES = {"orx_cmd.txt"};

// The texts between pairs of backticks; a span may run over a line break.
std::vector<std::string> backticked(const std::string& text) {
  std::vector<std::string> spans;
  for (std::size_t open = text.find('`'); open != std::string::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string span = text.substr(open + 1, close - open - 1);
    for (char& c : span)
      if (c == '\n') c = ' ';
    spans.push_back(span);
    open = text.find('`', close + 1);
  }
  return spans;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The tree's path a span names (its first word, as in "`fuzz/run.sh TARGET`"),
// if it names one: not a placeholder ("tests/<layer>/"), a system path
// ("/dev"), a build output ("build/tests/test_card") or an extension alone (".cpp").
std::optional<std::string> named_path(const std::string& span) {
  std::istringstream words(span);
  std::string word;
  if (!(words >> word)) return std::nullopt;
  // "session.*" is a stem with any extension; "Orx2500_*" is a family of functions.
  static const char* const ENDINGS[] = {".h", ".cpp", ".md", ".py", ".sh", ".txt", ".x", ".in", ".*"};
  bool looks_like_a_path = word.find('/') != std::string::npos;
  for (const char* e : ENDINGS) looks_like_a_path = looks_like_a_path || ends_with(word, e);
  if (!looks_like_a_path) return std::nullopt;
  if (word.find('<') != std::string::npos || word.front() == '/') return std::nullopt;
  if (word.rfind("build", 0) == 0 && word.find('/') != std::string::npos) return std::nullopt;
  if (word.front() == '.' && word.find('/') == std::string::npos) return std::nullopt;
  return word;
}

bool is_build_or_git(const fs::path& dir) {
  const std::string name = dir.filename().string();
  return name == ".git" || name.rfind("build", 0) == 0;
}

// Every file name of the tree, build folders left out.
std::set<std::string> file_names(const fs::path& root) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && is_build_or_git(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    names.insert(it->path().filename().string());
  }
  return names;
}

bool any_starts_with(const std::set<std::string>& names, const std::string& prefix) {
  const auto it = names.lower_bound(prefix);
  return it != names.end() && it->rfind(prefix, 0) == 0;
}

// Whether the tree under root holds what path names; bare names are looked up in names.
bool in_tree(const fs::path& root, const std::set<std::string>& names, std::string path) {
  const bool glob = ends_with(path, "*");
  while (ends_with(path, "*")) path.pop_back();
  if (path.find('/') == std::string::npos) return glob ? any_starts_with(names, path) : names.count(path) > 0;
  if (!glob) return fs::exists(root / path);
  const fs::path full = root / path;
  std::set<std::string> beside;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(full.parent_path(), ec)) beside.insert(e.path().filename().string());
  return any_starts_with(beside, full.filename().string());
}

struct SpanCase {
  const char* span;
  const char* path;  // "" when the span names no path of the tree
};

TEST(DocsPaths, TellsWhichBacktickedNamesArePathsOfTheTree) {
  const std::vector<SpanCase> cases = {
      {"docs/scpi.md", "docs/scpi.md"},
      {"panel/", "panel/"},
      {"main.cpp", "main.cpp"},
      {"card/card_model.*", "card/card_model.*"},
      {"session.*", "session.*"},
      {"fuzz/run.sh TARGET|all SECONDS", "fuzz/run.sh"},
      {"ctest --preset default -L xvfb", ""},
      {"TMain_Form::start", ""},
      {"Orx2500_*", ""},
      {"tests/<layer>/*.cpp", ""},
      {"/dev", ""},
      {"build/tests/test_card", ""},
      {".cpp", ""},
      {"", ""},
  };
  for (const SpanCase& c : cases) EXPECT_EQ(named_path(c.span).value_or(""), c.path) << c.span;
  EXPECT_EQ(backticked("a `x/y.h` b `two\nlines` c `open"), (std::vector<std::string>{"x/y.h", "two lines"}));
}

TEST(DocsPaths, FindsNamesInTheTreeAndNoOthers) {
  const fs::path root = ORX_SOURCE_DIR;
  const std::set<std::string> names = file_names(root);
  for (const char* p : {"docs/", "card/card_model.*", "common/notice.h", "notice.h", "session.*"})
    EXPECT_TRUE(in_tree(root, names, p)) << p;
  for (const char* p : {"docs/nowhere.md", "card/no_such_model.*", "no_such_file.cpp", "no_such_stem.*",
                        "nowhere/card_model.*"})
    EXPECT_FALSE(in_tree(root, names, p)) << p;
}

class DocsPathsOf : public ::testing::TestWithParam<const char*> {};

TEST_P(DocsPathsOf, EveryPathNamedInBackticksIsInTheTree) {
  const fs::path root = ORX_SOURCE_DIR;
  std::ifstream in(root / GetParam());
  ASSERT_TRUE(in) << GetParam();
  std::stringstream text;
  text << in.rdbuf();
  const std::set<std::string> names = file_names(root);
  std::size_t checked = 0;
  for (const std::string& span : backticked(text.str())) {
    const auto path = named_path(span);
    if (!path || RUN_TIME_FILES.count(*path)) continue;
    ++checked;
    EXPECT_TRUE(in_tree(root, names, *path)) << GetParam() << " names `" << span << "`, which is not in the tree";
  }
  EXPECT_GT(checked, 10u) << "the document's paths were not found";
}

INSTANTIATE_TEST_SUITE_P(Docs, DocsPathsOf, ::testing::Values("docs/maintaining.md", "docs/testing.md"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

}  // namespace
}  // namespace orx
