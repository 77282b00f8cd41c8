// The command table: header matching by short and long forms, optional
// nodes, suffixes and the path rule; and every command documented.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scpi/session.h"

namespace orx::scpi {
namespace {

// Checks that a parsed header finds the right table entry with its suffixes, and that each entry's
// pattern appears in the document. Text goes through MessageParser first, so a lookup works on the
// nodes, suffixes and flags the parser made. This helper keeps only the first unit's header, and a
// text that does not parse fails the test without stopping it. A lookup also takes the path left
// by the previous command, with {} standing for the root.
Header header_of(const std::string& text) {
  MessageParser parser(text);
  ProgramUnit unit;
  EXPECT_TRUE(parser.next(unit)) << text;
  return unit.header;
}

struct MatchCase {
  std::string header;
  std::string pattern;  // "" when no entry matches
  std::vector<std::uint32_t> suffixes;
};

TEST(CommandTable, MatchesShortLongOptionalAndSuffixedForms) {
  // SYSTE is neither the short form SYST nor the whole word, so it matches nothing, and SYST2
  // fails because that node has no '#'. TRAC:DATA leaves its suffix out and gets 1.
  const std::vector<MatchCase> cases = {
      {"*IDN?", "*IDN?", {}},
      {"*idn?", "*IDN?", {}},
      {"*IDN", "", {}},
      {"SYST:ERR?", "SYSTem:ERRor[:NEXT]?", {}},
      {"system:error:next?", "SYSTem:ERRor[:NEXT]?", {}},
      {"SYST:ERR:COUN?", "SYSTem:ERRor:COUNt?", {}},
      {"SYSTE:ERR?", "", {}},
      {"FREQ:RAST", "[SOURce]:FREQuency:RASTer", {}},
      {":SOURCE:FREQUENCY:RASTER?", "[SOURce]:FREQuency:RASTer?", {}},
      {"TRAC:DATA", "TRACe#:DATA", {1}},
      {"TRACE2:DATA", "TRACe#:DATA", {2}},
      {"SYST2:ERR?", "", {}},
      {"SEQ:SEGM12:LOOP?", "SEQuence:SEGMent#:LOOP?", {12}},
      {"MARK2:POS", "[SOURce]:MARKer#:POSition", {2}},
      {"INST", "INSTrument[:SELect]", {}},
      {"INST:SEL?", "INSTrument[:SELect]?", {}},
  };
  const CommandTable& table = command_table();
  for (const MatchCase& c : cases) {
    const auto m = table.find(header_of(c.header), {});
    // No match compares as an empty pattern, so a row with "" fails if some entry is found.
    EXPECT_EQ(m ? m->entry->pattern : "", c.pattern) << c.header;
    if (m) {
      EXPECT_EQ(m->suffixes, c.suffixes) << c.header;
    }
  }
}

TEST(CommandTable, PathOfThePreviousCommandThenTheRoot) {
  const CommandTable& table = command_table();
  const auto first = table.find(header_of("SEQ:SEGM3:LOOP"), {});
  ASSERT_TRUE(first);
  // WAIT? is looked up beside LOOP, so the path supplies the leading nodes and the suffix 3 typed
  // in the first command.
  const auto next = table.find(header_of("WAIT?"), first->path);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->entry->pattern, "SEQuence:SEGMent#:WAIT?");
  EXPECT_EQ(next->suffixes, std::vector<std::uint32_t>{3});
  const auto root = table.find(header_of("INIT"), first->path);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->entry->pattern, "INITiate[:IMMediate]");
}

TEST(CommandTable, EveryCommandIsInTheDocument) {
  std::ifstream in(std::string(ORX_SOURCE_DIR) + "/docs/scpi.md");
  ASSERT_TRUE(in) << "docs/scpi.md";
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  for (const CommandEntry& e : command_table().entries()) {
    // Documented with <ch>, <n> or 2 where the pattern has '#'.
    std::string name = e.pattern;
    // A query and its setting form share one spelling in the document.
    if (name.back() == '?') name.pop_back();
    std::vector<std::string> spellings = {name};
    for (const char* fill : {"<ch>", "<n>", "2"}) {
      std::string s = name;
      // Ends because no fill contains '#'; TRACe#:DATA becomes TRACe<ch>:DATA, for example.
      for (std::size_t at; (at = s.find('#')) != std::string::npos;) s.replace(at, 1, fill);
      spellings.push_back(s);
    }
    bool found = false;
    for (const auto& s : spellings) found = found || doc.find("`" + s) != std::string::npos;
    EXPECT_TRUE(found) << e.pattern;
  }
}

}  // namespace
}  // namespace orx::scpi
