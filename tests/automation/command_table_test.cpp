// The command table against its documentation and its own rules: every
// keyword is in docs/automation.md's command table with as many argument words
// as it takes, and every keyword documented there is in the table.
#include "automation/line_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "automation/interpreter.h"

namespace orx {
namespace {

// Rows "| `Keyword` | arguments | ... |" of the "## Commands" section, by
// keyword: the highest word number named in the arguments ("w8"), 0 for none.
std::map<std::string, std::size_t> documented_commands() {
  std::ifstream in(std::string(ORX_SOURCE_DIR) + "/docs/automation.md");
  EXPECT_TRUE(in) << "docs/automation.md";
  std::map<std::string, std::size_t> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Commands";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    const std::string keyword = line.substr(3, end - 3);
    const std::size_t from = line.find('|', end) + 1;
    const std::string arguments = line.substr(from, line.find('|', from) - from);
    std::size_t highest = 0;
    for (std::size_t at = 0; (at = arguments.find('w', at)) != std::string::npos; ++at)
      if (at + 1 < arguments.size() && std::isdigit(static_cast<unsigned char>(arguments[at + 1])))
        highest = std::max<std::size_t>(highest, arguments[at + 1] - '0');
    rows[keyword] = highest;
  }
  return rows;
}

TEST(CommandTable, MatchesTheDocumentedCommands) {
  std::map<std::string, std::size_t> documented = documented_commands();
  // The whole-line word, no keyword of the table.
  ASSERT_EQ(documented.erase("unload_api"), 1u);
  std::map<std::string, std::size_t> table;
  for (const CommandSpec& c : command_table()) table[c.keyword] = c.arguments.size();
  EXPECT_EQ(table, documented);
  EXPECT_EQ(command_keywords().size(), command_table().size());
}

TEST(CommandTable, EachEntryIsWhole) {
  std::size_t most = 0;
  for (const CommandSpec& c : command_table()) {
    SCOPED_TRACE(c.keyword);
    EXPECT_LE(c.arguments.size(), MAX_ARGUMENT_WORDS);
    EXPECT_LE(c.required, c.arguments.size());
    // A plain call names itself for the report; a command with its own run reports for itself.
    EXPECT_NE(c.plain == nullptr, c.own == nullptr);
    EXPECT_EQ(c.call != nullptr, c.plain != nullptr);
    std::size_t files = 0;
    for (const WordKind k : c.arguments) files += k == WordKind::WaveformFile || k == WordKind::ListFile;
    EXPECT_LE(files, 1u);
    // Optional words are cards or flags, whose defaults the runner knows.
    for (std::size_t i = c.required; i < c.arguments.size(); ++i)
      EXPECT_TRUE(c.arguments[i] == WordKind::Card || c.arguments[i] == WordKind::Flag) << i;
    most = std::max(most, 1 + c.arguments.size());
  }
  EXPECT_EQ(words_read_at_most(), most);
}

}  // namespace
}  // namespace orx
