// The sample pool's kept arrays go back to the system once the program is idle.
#include "panel/idle_release.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "card/card_library.h"
#include "common/sample_buffers.h"
#include "scpi/qt_session_loop.h"
#include "scpi/session_runner.h"
#include "tests/panel/sim_cards.h"
#include "tests/support/card_fixture.h"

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

// The SCPI server keeps a large block's storage for the next one: counted with
// the pool's arrays in their one bound, and released with them when idle.
TEST(IdleRelease, TheScpiServersKeptBlockStorageCountsAndGoesWithThePool) {
  SampleBuffers& pool = SampleBuffers::shared();
  pool.release();
  const auto bus = test::make_simulated_bus({"Orx2500_E_SN322_M8"});
  const auto cards = test::library_on(*bus, [](std::uint32_t) {});
  cards->SetDescription("orx2500");
  ASSERT_EQ(cards->Open(1), 0u);
  ASSERT_EQ(cards->Initialize(1), 0u);
  IdleRelease idle(3600 * 1000);  // armed, never fired here
  scpi::SessionLoop loop(*cards);
  scpi::SessionRunner runner(loop.shared(), 3600, scpi::Clock::now());
  const std::string bytes(2 * 600000, '\x01');  // 600,000 codes of 257: over 1 MiB
  runner.feed("TRAC1:DATA #7" + std::to_string(bytes.size()) + bytes + "\n", scpi::Clock::now());
  while (runner.messages_ended() < runner.messages_taken()) runner.step(scpi::Clock::now());
  ASSERT_EQ(cards->card(1).record.channel_images[0].total_samples(), 600000u);
  EXPECT_GE(loop.shared().spare_block_text.capacity(), bytes.size());
  EXPECT_GE(pool.kept_bytes(), bytes.size());
  EXPECT_TRUE(idle.armed());
  pool.release();
  EXPECT_LT(loop.shared().spare_block_text.capacity(), 1024u);
  EXPECT_LT(pool.kept_bytes(), 1024u);
}

}  // namespace
}  // namespace orx
