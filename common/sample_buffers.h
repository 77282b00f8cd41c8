#pragma once
// Download-sized arrays of 16-bit samples, kept for the next download instead
// of handed back to the system. A fresh 16 MiB array costs the process 4,096
// page faults, which on a virtual machine take longer than reading the file
// into it; a kept one is already mapped. What is kept is bounded (a few
// arrays, at most kMaxKeptBytes in all) and handed back once the program is
// idle (release()), so a quiet program holds only the samples the cards'
// records keep.
//
// One event-loop thread uses the pool; it takes no locks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orx {

// Samples shared by whoever holds them: a card's record, the window's view,
// a readback. Never changed once shared.
using SharedSamples = std::shared_ptr<const std::vector<std::uint16_t>>;

class SampleBuffers {
 public:
  // Arrays below this size come from the allocator as usual: their faults are few.
  static constexpr std::size_t kMinKeptBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxKeptArrays = 3;

  // The program's pool (never destroyed: records released at exit may still give back).
  static SampleBuffers& shared();

  // An array of `n` samples, in a kept array's storage when one is large
  // enough (and at most four times as large). A kept array's samples are left as they were (writing them again
  // would cost what the pool saves): callers write every sample they read.
  // New storage is zeroed.
  std::vector<std::uint16_t> take(std::size_t n);
  // Keeps `v`'s storage for a later take() when it is large and the bound allows;
  // otherwise frees it.
  void give(std::vector<std::uint16_t>&& v);
  // `v` shared; its storage comes back to this pool when the last holder lets go.
  SharedSamples share(std::vector<std::uint16_t>&& v);
  // The same for an owner that fills the array again while no one else holds
  // it (use_count() 1) and hands it out as SharedSamples.
  std::shared_ptr<std::vector<std::uint16_t>> share_owned(std::vector<std::uint16_t>&& v);
  // The deleter of what share() makes (std::get_deleter finds it: the samples
  // were handed over, not copied).
  struct GiveBack {
    SampleBuffers* pool;
    void operator()(const std::vector<std::uint16_t>* p) const;
  };
  // Frees every kept array, and asks every holder (below) to free its storage.
  void release();

  // Storage of the same kind kept elsewhere (the SCPI server's block text):
  // counted in kept_bytes() and the bound, and freed by release(). A holder
  // says when it keeps something (kept_elsewhere) and goes before its storage.
  struct Holder {
    std::function<std::size_t()> bytes;
    std::function<void()> release;
  };
  int add_holder(Holder holder);
  void remove_holder(int id);
  void kept_elsewhere() {
    if (on_kept) on_kept();
  }

  // What the pool and its holders keep now.
  std::size_t kept_bytes() const;
  std::size_t kept_arrays() const { return kept_.size(); }
  // Takes served from a kept array, and those that needed new storage (of kMinKeptBytes or more).
  std::size_t reused() const { return reused_; }
  std::size_t allocated() const { return allocated_; }

  // Called whenever the pool keeps an array, so the program can arrange a
  // release() once it is idle. Empty by default.
  std::function<void()> on_kept;

 private:
  std::size_t holders_bytes() const;

  std::vector<std::vector<std::uint16_t>> kept_;
  std::vector<std::pair<int, Holder>> holders_;
  int next_holder_ = 1;
  std::size_t kept_bytes_ = 0;
  std::size_t reused_ = 0;
  std::size_t allocated_ = 0;
};

}  // namespace orx
