// The parser's forms: headers, suffixes, parameters of every kind, and the
// error each malformed unit raises.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "scpi/message_parser.h"

namespace orx::scpi {
namespace {

// A unit written back: "*|:" marks, nodes with suffixes, '?', then
// parameters as N<number><unit> C<word> S<string> B<length>.
std::string shown(const ProgramUnit& u) {
  // At most one mark is written, and the common mark is tested first.
  std::string s = u.header.common ? "*" : u.header.absolute ? ":" : "";
  for (std::size_t k = 0; k < u.header.nodes.size(); ++k) {
    if (k) s += ':';
    s += u.header.nodes[k].name;
    // A node without a typed suffix shows no '#', so TRAC and TRAC1 stay distinct here; the parser
    // fills in no default.
    if (u.header.nodes[k].suffix) s += "#" + std::to_string(*u.header.nodes[k].suffix);
  }
  if (u.header.query) s += '?';
  for (const Param& p : u.params) {
    switch (p.kind) {
      case ParamKind::Number: {
        char buf[64];
        // %g turns 2.5e9 into 2.5e+09. The number is printed unscaled beside its unit, so 100 MHz
        // shows as N100MHZ.
        std::snprintf(buf, sizeof buf, " N%g%s", p.number, p.unit.c_str());
        s += buf;
        break;
      }
      case ParamKind::Characters: s += " C" + p.text; break;
      case ParamKind::String: s += " S" + p.text; break;
      // Only the length is shown, so these rows check where a block ends and not its bytes.
      case ParamKind::Block: s += " B" + std::to_string(p.block.size()); break;
    }
  }
  return s;
}

struct ParseCase {
  std::string message;
  std::vector<std::string> units;
  int error = 0;  // after the units
};

TEST(MessageParser, TableOfMessages) {
  // In "#14a;\nb" the count of 4 makes the semicolon and the newline data. A doubled quote inside
  // a string stands for one quote. "1e" has no exponent digits, so the E is read as a unit, while
  // 1e999 is too large for a double and is an error. "A;;B" still delivers A before the empty unit
  // raises its error.
  const std::vector<ParseCase> cases = {
      {"*IDN?", {"*IDN?"}},
      {"*ese 32", {"*ese N32"}},
      {":SOUR:FREQ:RAST 2.5e9", {":SOUR:FREQ:RAST N2.5e+09"}},
      {"freq:rast 100 MHz", {"freq:rast N100MHZ"}},
      {"FREQ:RAST 1.5GHZ", {"FREQ:RAST N1.5GHZ"}},
      {"FREQ:RAST MAX", {"FREQ:RAST CMAX"}},
      {"TRAC2:DATA #14abcd", {"TRAC#2:DATA B4"}},
      {"TRAC1:DATA #14a;\nb", {"TRAC#1:DATA B4"}},
      {"A 1, -2.5 ,+.5;B?;:C:D? MIN", {"A N1 N-2.5 N0.5", "B?", ":C:D? CMIN"}},
      {"X \"it\"\"s\",'a''b'", {"X Sit\"s Sa'b"}},
      {"*CLS;*OPC?;", {"*CLS", "*OPC?"}},
      {"", {}},
      {"   ", {}},
      {"SYST:ERR?\t", {"SYST:ERR?"}},
      {"A 1e", {"A N1E"}},
      {"A;;B", {"A"}, INVALID_CHARACTER},
      {"A:", {}, SYNTAX_ERROR},
      {"A::B", {}, INVALID_CHARACTER},
      {"1A", {}, INVALID_CHARACTER},
      {"A,1", {}, HEADER_SEPARATOR_ERROR},
      {"A 1,", {}, MISSING_PARAMETER},
      {"A 1,,2", {}, MISSING_PARAMETER},
      {"A 1 2", {}, INVALID_SEPARATOR},
      {"A \"open", {}, INVALID_STRING_DATA},
      {"A #15ab", {}, INVALID_BLOCK_DATA},
      {"A #0abc", {}, INVALID_BLOCK_DATA},
      {"A #2", {}, INVALID_BLOCK_DATA},
      {"A #HFF", {}, DATA_TYPE_ERROR},
      {"A 1.2.3", {}, INVALID_CHARACTER_IN_NUMBER},
      {"A -", {}, INVALID_CHARACTER_IN_NUMBER},
      {"A 1e999", {}, INVALID_CHARACTER_IN_NUMBER},
      {"ABCDEFGHIJKLM", {}, PROGRAM_MNEMONIC_TOO_LONG},
      {"A9999999999", {}, HEADER_SUFFIX_OUT_OF_RANGE},
      {"A? 1", {"A? N1"}},
      {"A?B", {}, INVALID_CHARACTER},
      {"A\x01", {}, INVALID_CHARACTER},
      {"A 1;B @", {"A N1"}, INVALID_CHARACTER},
  };
  for (const ParseCase& c : cases) {
    MessageParser parser(c.message);
    std::vector<std::string> got;
    // One unit serves all calls, so next() must replace its contents; parameters left from "A 1,
    // -2.5 ,+.5" would show up after "B?".
    ProgramUnit unit;
    while (parser.next(unit)) got.push_back(shown(unit));
    EXPECT_EQ(got, c.units) << c.message;
    // error() is empty unless parsing failed, and 0 stands for that.
    EXPECT_EQ(parser.error() ? parser.error()->code : 0, c.error) << c.message;
    // Nothing more after the end or an error.
    EXPECT_FALSE(parser.next(unit)) << c.message;
  }
}

}  // namespace
}  // namespace orx::scpi
