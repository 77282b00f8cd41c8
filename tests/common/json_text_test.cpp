/*
 * Checks that json_string turns any bytes into a quoted JSON string: valid UTF-8 is kept, while
 * quotes, backslashes, control characters and broken sequences are escaped.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orx {
namespace {

struct JsonCase {
  const char* name;
  std::string text;
  std::string json;
};
// Makes a failing case print its name instead of raw, possibly unprintable bytes.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonString : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonString, IsValidJsonForAnyBytes) { EXPECT_EQ(json_string(GetParam().text), GetParam().json); }

// Each byte of an invalid sequence gets its own replacement escape, so the three-byte surrogate
// gives three. Texts with a NUL inside need an explicit length, or they would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonString,
    ::testing::Values(
        JsonCase{"empty", "", R"("")"}, JsonCase{"plain", "Orx2500_E_SN322_M8", R"("Orx2500_E_SN322_M8")"},
        JsonCase{"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")"},
        JsonCase{"controls_and_del", std::string("\t\n\r\x01\x1f\x7f", 6), R"("\u0009\u000a\u000d\u0001\u001f\u007f")"},
        JsonCase{"nul", std::string("a\0b", 3), R"("a\u0000b")"},
        JsonCase{"utf8_kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
        JsonCase{"stray_bytes", "\xff\xfe", R"("\ufffd\ufffd")"},
        JsonCase{"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
        JsonCase{"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        JsonCase{"above_u10ffff", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        JsonCase{"cut_short_at_the_end", "x\xe2\x82", R"("x\ufffd\ufffd")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
