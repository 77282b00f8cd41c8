#include "waveforms/line_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "common/orx_error.h"

namespace orx {
namespace {

struct Good {
  std::string text;
  std::int32_t value;
};

class ConvertsTo : public ::testing::TestWithParam<Good> {};

TEST_P(ConvertsTo, Value) { EXPECT_EQ(convert_integer_word(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertsTo,
    ::testing::Values(Good{"2047", 2047}, Good{"0", 0}, Good{" 2047", 2047}, Good{"\t 12", 12},
                      Good{"+5", 5}, Good{"-1", -1}, Good{"70000", 70000}, Good{"$7FF", 2047},
                      Good{"x7FF", 2047}, Good{"X7ff", 2047}, Good{"0x7ff", 2047},
                      Good{"0X7FF", 2047}, Good{"%11", 3}, Good{"&17", 15}, Good{"-$10", -16},
                      Good{"$10", 16}, Good{"000000000000000000042", 42},
                      Good{"2147483647", 2147483647}, Good{"-2147483648", -2147483647 - 1},
                      Good{"$7FFFFFFF", 2147483647}, Good{"-$80000000", -2147483647 - 1},
                      Good{"123456789", 123456789}, Good{"1234567890", 1234567890},
                      Good{"0123", 123}, Good{"  -%101", -5}));

class Invalid : public ::testing::TestWithParam<std::string> {};

TEST_P(Invalid, ThrowsConvertErrorNamingTheText) {
  const std::string& text = GetParam();
  try {
    convert_integer_word(text);
    FAIL() << "no error for \"" << text << "\"";
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + text + "\" is an invalid integer");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Invalid,
    ::testing::Values("", " ", "\t", "abc", "2047 ", "2047\t", "12a", "+", "-", "$", "0x", "x",
                      "%", "&", "%12", "&8", "$G", "1.5", "1e3", "--1", "+-1", "$-1", "2147483648",
                      "-2147483649", "$80000000", "$FFFFFFFF", "99999999999999999999",
                      std::string(256, '1'), "0x 1", "1 2"));

TEST(ConvertIntegerWord, ANulCharacterIsNoDigit) {
  EXPECT_THROW(convert_integer_word(std::string("1\0", 2)), ConvertError);
}

TEST(ConvertIntegerWord, LongestValidText) {
  EXPECT_EQ(convert_integer_word(std::string(254, '0') + "7"), 7);
}

TEST(SampleValues, RangeCheckedAndLow16Bits) {
  EXPECT_EQ(sample_in_range(0), 0);
  EXPECT_EQ(sample_in_range(65535), 65535);
  for (std::int32_t bad : {-1, 65536, 70000, -2147483647 - 1}) {
    try {
      sample_in_range(bad);
      FAIL() << bad;
    } catch (const RangeError& e) {
      EXPECT_EQ(std::string(e.what()), "Range check error");
    }
  }
  EXPECT_EQ(sample_low_16_bits(-1), 65535);
  EXPECT_EQ(sample_low_16_bits(70000), 4464);
  EXPECT_EQ(sample_low_16_bits(4096), 4096);
}

}  // namespace
}  // namespace orx
