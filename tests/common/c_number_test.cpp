/*
 * Checks that c_number formats a double as printf does in the C locale, and that a locale with a
 * decimal comma does not change the result. One table of cases feeds both tests, with the expected
 * text written out and also compared with snprintf.
 */
#include "common/c_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

#include "tests/support/comma_locale.h"

namespace orx {
namespace {

struct Case {
  double value;
  NumberStyle style;
  int precision;
  const char* text;
};

// General style drops trailing zeros, so 6.7100672 at 4 digits is 6.710 and prints as 6.71. It
// changes to an exponent once that reaches the precision: 1e12 at 10 digits does, 2500000000 with
// exponent 9 does not.
const Case CASES[] = {
    {2.5e9, NumberStyle::Scientific, 9, "2.500000000e+09"},
    {1234567890.0, NumberStyle::Scientific, 9, "1.234567890e+09"},
    {7.0, NumberStyle::Scientific, 9, "7.000000000e+00"},
    {1e10, NumberStyle::Scientific, 2, "1.00e+10"},
    {164.4385, NumberStyle::Fixed, 3, "164.439"},
    {-0.0005, NumberStyle::Fixed, 3, "-0.001"},
    {0.0, NumberStyle::Fixed, 3, "0.000"},
    {123.456, NumberStyle::Fixed, 0, "123"},
    {2.5, NumberStyle::General, 4, "2.5"},
    {250.0, NumberStyle::General, 4, "250"},
    {6.7100672, NumberStyle::General, 4, "6.71"},
    {1e12, NumberStyle::General, 10, "1e+12"},
    {2500000000.0, NumberStyle::General, 10, "2500000000"},
    {0.1234567890123456789, NumberStyle::General, 17, "0.12345678901234568"},
    {std::numeric_limits<double>::infinity(), NumberStyle::General, 4, "inf"},
    {-std::numeric_limits<double>::infinity(), NumberStyle::Fixed, 3, "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), NumberStyle::Scientific, 9, "nan"},
    {1.7976931348623157e308, NumberStyle::Fixed, 3,
     nullptr},  // 309 digits and a fraction: only compared with printf
};

std::string printf_c(const Case& c) {
  const char* format = c.style == NumberStyle::Fixed ? "%.*f" : c.style == NumberStyle::Scientific ? "%.*e" : "%.*g";
  // The largest double needs 309 digits, a point and three decimals, well within 512.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, c.precision, c.value);
  return buf;
}

class CNumber : public ::testing::TestWithParam<Case> {};

TEST_P(CNumber, WritesWhatPrintfWritesInTheCLocale) {
  const Case& c = GetParam();
  // snprintf follows the global locale, so the comparison is valid only while that is still C.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const std::string text = c_number(c.value, c.style, c.precision);
  if (c.text) {
    EXPECT_EQ(text, c.text);
  }
  if (c.value == c.value) {  // printf spells NaN "nan" or "-nan"
    EXPECT_EQ(text, printf_c(c));
  }
}

TEST_P(CNumber, KeepsTheDecimalPointUnderACommaLocale) {
  const Case& c = GetParam();
  // Must be taken before the locale changes, or both results could be wrong in the same way.
  const std::string in_c = c_number(c.value, c.style, c.precision);
  ORX_ENTER_COMMA_LOCALE(german);
  EXPECT_EQ(c_number(c.value, c.style, c.precision), in_c);
  EXPECT_EQ(in_c.find(','), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, CNumber, ::testing::ValuesIn(CASES));

}  // namespace
}  // namespace orx
