#include "waveforms/number_text.h"
#include "waveforms/line_conversion.h"

#include <gtest/gtest.h>

#include "common/orx_error.h"

namespace orx {
namespace {

struct IntCase {
  std::string text;
  std::int32_t value;
};
class IntegerText : public ::testing::TestWithParam<IntCase> {};
TEST_P(IntegerText, Converts) { EXPECT_EQ(convert_integer_word(GetParam().text), GetParam().value); }
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerText,
    ::testing::Values(IntCase{"2047", 2047}, IntCase{" 2047", 2047}, IntCase{"\t 2047", 2047},
                      IntCase{"$7FF", 2047}, IntCase{"x7FF", 2047}, IntCase{"X7ff", 2047},
                      IntCase{"0x7ff", 2047}, IntCase{"0X7FF", 2047}, IntCase{"%11", 3},
                      IntCase{"&17", 15}, IntCase{"-1", -1}, IntCase{"+5", 5}, IntCase{"-$10", -16},
                      IntCase{"0", 0}, IntCase{"007", 7}, IntCase{"2147483647", 2147483647},
                      IntCase{"-2147483648", -2147483647 - 1}, IntCase{std::string(255, '1').substr(0, 9), 111111111}));

class BadIntegerText : public ::testing::TestWithParam<std::string> {};
TEST_P(BadIntegerText, IsAConversionErrorNamingTheText) {
  try {
    convert_integer_word(GetParam());
    FAIL() << "converted";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + GetParam() + "\" is an invalid integer");
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, BadIntegerText,
                         ::testing::Values("", " ", "2047 ", "12a", "0x", "$", "-", "%2", "&8",
                                           "2147483648", "-2147483649", "1.5", "1,024",
                                           std::string(256, '0')));

struct FloatCase {
  std::string text;
  double value;
};
class FloatText : public ::testing::TestWithParam<FloatCase> {};
TEST_P(FloatText, Converts) { EXPECT_EQ(number_text::to_double(GetParam().text), GetParam().value); }
INSTANTIATE_TEST_SUITE_P(Cases, FloatText,
                         ::testing::Values(FloatCase{"1.05", 1.05}, FloatCase{" 1.05 ", 1.05},
                                           FloatCase{"-2", -2.0}, FloatCase{"2.0e9", 2.0e9},
                                           FloatCase{"2E-3", 2e-3}, FloatCase{".5", 0.5},
                                           FloatCase{"5.", 5.0}, FloatCase{"+1.5", 1.5}));

class BadFloatText : public ::testing::TestWithParam<std::string> {};
TEST_P(BadFloatText, IsAConversionErrorNamingTheText) {
  try {
    number_text::to_double(GetParam());
    FAIL() << "converted";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + GetParam() + "\" is an invalid float");
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, BadFloatText,
                         ::testing::Values("", "abc", "1,05", "inf", "nan", "0x10", "1e", "1e999",
                                           "1.0.0", ".", "+", "1 2"));

}  // namespace
}  // namespace orx
