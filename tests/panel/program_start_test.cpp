#include "panel/program_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orx {
namespace {

// Sets the three variables for one case and puts the old values back after.
class DisplayEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(names[i]);
      saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(names[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved[i])
        setenv(names[i], saved[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    }
  }
  static std::string platform() {
    const char* v = std::getenv("QT_QPA_PLATFORM");
    return v ? v : "<unset>";
  }
  std::optional<std::string> saved[3];
};

TEST_F(DisplayEnvironment, ApiModeWithoutAnyDisplayGoesOffscreen) {
  EXPECT_TRUE(choose_headless_platform(true));
  EXPECT_EQ(platform(), "offscreen");
}

TEST_F(DisplayEnvironment, WindowModeIsLeftToTheToolkit) {
  EXPECT_FALSE(choose_headless_platform(false));
  EXPECT_EQ(platform(), "<unset>");
}

TEST_F(DisplayEnvironment, AnyDisplayOrChosenPlatformIsKept) {
  setenv("DISPLAY", ":0", 1);
  EXPECT_FALSE(choose_headless_platform(true));
  unsetenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_FALSE(choose_headless_platform(true));
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  EXPECT_FALSE(choose_headless_platform(true));
  EXPECT_EQ(platform(), "xcb");
}

}  // namespace
}  // namespace orx
