// The emulated chips live in umockdev's testbed, which this process reaches
// only through umockdev's preload library.
#include <gtest/gtest.h>

#include "tests/usb_emulation/emulator/emulated_bus.h"

int main(int argc, char** argv) {
  if (!orx::emulation::run_under_umockdev_preload(argv)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
