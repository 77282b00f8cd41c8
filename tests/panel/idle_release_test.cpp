// The sample pool's kept arrays go back to the system once the program is idle.
#include "panel/idle_release.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/sample_buffers.h"

namespace orx {
namespace {

TEST(IdleRelease, WhatThePoolKeepsIsReleasedAfterTheIdleTimeAndNothingWaitsWhileNothingIsKept) {
  SampleBuffers& pool = SampleBuffers::shared();
  pool.release();
  IdleRelease idle(20);
  EXPECT_FALSE(idle.armed());
  pool.give(std::vector<std::uint16_t>(2 << 20));  // 4 MiB
  ASSERT_EQ(pool.kept_arrays(), 1u);
  EXPECT_TRUE(idle.armed());
  // Bounded only against a broken build; the release itself measures nothing.
  QElapsedTimer t;
  t.start();
  while (pool.kept_arrays() > 0 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(pool.kept_arrays(), 0u);
  EXPECT_EQ(pool.kept_bytes(), 0u);
  EXPECT_FALSE(idle.armed());
}

}  // namespace
}  // namespace orx
