/*
 * Checks that commas are removed from a number only where they split its whole part into proper
 * groups of three digits, and that other uses of a comma are refused with an empty optional. Text
 * without commas passes through unchanged, even "abc", so a result does not mean that the text is
 * a number.
 */
#include "waveforms/thousands_separators.h"

#include <gtest/gtest.h>

namespace orx {
namespace {

struct SeparatorCase {
  const char* in;
  const char* out;  // nullptr: refused
};

class ThousandsSeparators : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(ThousandsSeparators, OnlyGroupsOfThreeDigits) {
  const auto got = strip_thousands_separators(GetParam().in);
  if (GetParam().out == nullptr) {
    // The streamed `*got` is evaluated only when the check fails, which is when a value exists.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, GetParam().out);
  }
}

// "2,5e8" is refused because dropping its decimal comma would turn 2.5e8 into 25e8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThousandsSeparators,
    ::testing::Values(SeparatorCase{"2,000,000,000", "2000000000"}, SeparatorCase{"2.000e9", "2.000e9"},
                      SeparatorCase{"250,000,000.5", "250000000.5"}, SeparatorCase{" +1,000 ", " +1000 "},
                      SeparatorCase{"-2,500,000", "-2500000"}, SeparatorCase{"100,000e3", "100000e3"},
                      SeparatorCase{"2,5e8", nullptr}, SeparatorCase{"0,5e9", nullptr},
                      SeparatorCase{"1,00", nullptr}, SeparatorCase{"1,0000", nullptr},
                      SeparatorCase{",000", nullptr}, SeparatorCase{"1000,000", nullptr},
                      SeparatorCase{"1,000,", nullptr}, SeparatorCase{"1,,000", nullptr},
                      SeparatorCase{"2,000.5,0", nullptr}, SeparatorCase{"2.5e8,", nullptr},
                      SeparatorCase{"abc", "abc"}, SeparatorCase{"", ""}));

}  // namespace
}  // namespace orx
