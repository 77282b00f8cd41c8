/*
 * Checks a pool that keeps large sample arrays for reuse. An array leaves the pool through take()
 * and comes back through give(), or by itself when the last holder of a shared one lets go. Limits
 * on count and bytes decide what stays, and storage registered by outside holders counts towards
 * the bytes.
 */
#include "common/sample_buffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orx {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Array lengths count 2-byte samples, so a vector of 8 * kMiB elements takes 16 MiB.
constexpr std::size_t kLarge = 4 * kMiB / 2;  // samples in 4 MiB

TEST(SampleBuffers, ALargeArrayGivenBackIsReusedNotAllocatedAgain) {
  SampleBuffers pool;
  std::vector<std::uint16_t> a = pool.take(kLarge);
  EXPECT_EQ(pool.allocated(), 1u);
  a[5] = 77;
  const std::uint16_t* storage = a.data();
  pool.give(std::move(a));
  EXPECT_EQ(pool.kept_arrays(), 1u);
  EXPECT_EQ(pool.kept_bytes(), kLarge * 2);

  std::vector<std::uint16_t> b = pool.take(kLarge - 100);
  EXPECT_EQ(b.data(), storage) << "the kept storage, already mapped";
  EXPECT_EQ(b.size(), kLarge - 100);
  EXPECT_EQ(b[5], 77) << "left as it was: the taker writes what it reads";
  EXPECT_EQ(pool.reused(), 1u);
  EXPECT_EQ(pool.allocated(), 1u);
  EXPECT_EQ(pool.kept_arrays(), 0u);
  // The pool is empty here because b holds the only array. The temporary is destroyed without
  // give(), so it does not come back.
  EXPECT_EQ(pool.take(kLarge / 2)[9], 0) << "new storage is zeroed";
  EXPECT_EQ(pool.allocated(), 2u);
}

TEST(SampleBuffers, SmallArraysAndOnesTooLargeAreNotKept) {
  SampleBuffers pool;
  pool.give(std::vector<std::uint16_t>(1000));
  // One sample above the bound, that is 2 bytes too many.
  pool.give(std::vector<std::uint16_t>(SampleBuffers::kMaxKeptBytes / 2 + 1));
  EXPECT_EQ(pool.kept_arrays(), 0u);
  EXPECT_EQ(pool.take(1000).size(), 1000u);
  EXPECT_EQ(pool.allocated(), 0u) << "small takes are not counted as large allocations";
}

TEST(SampleBuffers, WhatIsKeptStaysWithinItsBoundsAndReleaseFreesIt) {
  SampleBuffers pool;
  int kept_calls = 0;
  pool.on_kept = [&] { ++kept_calls; };
  // Six 16 MiB arrays: at most kMaxKeptArrays and kMaxKeptBytes stay.
  for (int i = 0; i < 6; ++i) pool.give(std::vector<std::uint16_t>(8 * kMiB));
  EXPECT_LE(pool.kept_arrays(), SampleBuffers::kMaxKeptArrays);
  EXPECT_LE(pool.kept_bytes(), SampleBuffers::kMaxKeptBytes);
  EXPECT_GE(pool.kept_arrays(), 1u);
  // The 96 MiB given cannot all stay, yet the hook ran for each give, so its count is not the
  // number of arrays kept.
  EXPECT_EQ(kept_calls, 6);
  pool.release();
  EXPECT_EQ(pool.kept_arrays(), 0u);
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

TEST(SampleBuffers, TakeChoosesTheSmallestKeptArrayThatHolds) {
  SampleBuffers pool;
  std::vector<std::uint16_t> big(8 * kMiB), mid(2 * kMiB);
  const std::uint16_t* mid_storage = mid.data();
  pool.give(std::move(big));
  pool.give(std::move(mid));
  EXPECT_EQ(pool.take(kMiB).data(), mid_storage);
  EXPECT_EQ(pool.kept_arrays(), 1u);
  // The mid array is gone by now, and the big one has eight times the length asked for, so new
  // storage is made. The next take asks for half its length and gets it.
  EXPECT_EQ(pool.take(kMiB).capacity(), kMiB) << "not a kept array more than four times as large";
  EXPECT_GE(pool.take(4 * kMiB).capacity(), 8 * kMiB) << "the large one serves a large take";
}

TEST(SampleBuffers, SharedSamplesComeBackWhenTheLastHolderLetsGo) {
  SampleBuffers pool;
  std::vector<std::uint16_t> v = pool.take(kLarge);
  const std::uint16_t* storage = v.data();
  SharedSamples first = pool.share(std::move(v));
  ASSERT_NE(std::get_deleter<SampleBuffers::GiveBack>(first), nullptr) << "marked as handed over";
  SharedSamples second = first;
  first.reset();
  EXPECT_EQ(pool.kept_arrays(), 0u) << "still held";
  second.reset();
  ASSERT_EQ(pool.kept_arrays(), 1u);
  EXPECT_EQ(pool.take(kLarge).data(), storage);
}


TEST(SampleBuffers, AHoldersStorageCountsInTheBoundAndIsReleasedWithThePool) {
  SampleBuffers pool;
  std::string text(60 * kMiB, 'x');
  // The first function reports the bytes held and the second frees them. Swapping with an empty
  // string drops the capacity, which clear() need not do.
  const int id = pool.add_holder({[&] { return text.capacity(); }, [&] { std::string().swap(text); }});
  EXPECT_GE(pool.kept_bytes(), 60 * kMiB);
  pool.give(std::vector<std::uint16_t>(4 * kMiB));  // 8 MiB more would pass the bound
  EXPECT_EQ(pool.kept_arrays(), 0u);
  pool.release();
  EXPECT_TRUE(text.empty());
  // Not exactly 0, because an empty string may still report a small capacity.
  EXPECT_LT(pool.kept_bytes(), kMiB);
  pool.give(std::vector<std::uint16_t>(4 * kMiB));
  EXPECT_EQ(pool.kept_arrays(), 1u);
  // The holder's functions refer to text, which is destroyed before pool, so the holder is removed
  // first.
  pool.remove_holder(id);
  pool.release();
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

}  // namespace
}  // namespace orx
