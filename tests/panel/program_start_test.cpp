#include "panel/program_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/saved_environment.h"

namespace orx {
namespace {

// Sets the three variables for one case and puts the old values back after.
class DisplayEnvironment : public ::testing::Test {
 protected:
  static std::string platform() {
    const char* v = std::getenv("QT_QPA_PLATFORM");
    return v ? v : "<unset>";
  }
  test::SavedEnvironment saved{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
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
