#include "common/sample_buffers.h"

#include <algorithm>

namespace orx {

namespace {
std::size_t bytes_of(const std::vector<std::uint16_t>& v) { return v.capacity() * sizeof(std::uint16_t); }
}  // namespace

SampleBuffers& SampleBuffers::shared() {
  static SampleBuffers* pool = new SampleBuffers;  // outlives every record that gives back at exit
  return *pool;
}

std::vector<std::uint16_t> SampleBuffers::take(std::size_t n) {
  const std::size_t want = n * sizeof(std::uint16_t);
  if (want >= kMinKeptBytes) {
    // The smallest kept array that holds n, and not more than four times n: a
    // large one stays for a large download, and a short waveform kept by a
    // card's record does not hold a large array.
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->capacity() >= n && it->capacity() / 4 <= n &&
          (best == kept_.end() || it->capacity() < best->capacity()))
        best = it;
    if (best != kept_.end()) {
      std::vector<std::uint16_t> v = std::move(*best);
      kept_.erase(best);
      kept_bytes_ -= bytes_of(v);
      ++reused_;
      v.resize(n);  // no writes below the size it was given back with
      return v;
    }
    ++allocated_;
  }
  return std::vector<std::uint16_t>(n);
}

void SampleBuffers::give(std::vector<std::uint16_t>&& v) {
  const std::size_t bytes = bytes_of(v);
  if (bytes < kMinKeptBytes || bytes > kMaxKeptBytes) {
    std::vector<std::uint16_t>().swap(v);
    return;
  }
  // Over the bound the smallest kept arrays make room; the one given is the likeliest next size.
  const std::size_t elsewhere = holders_bytes();
  if (elsewhere + bytes > kMaxKeptBytes) {
    std::vector<std::uint16_t>().swap(v);
    return;
  }
  while (!kept_.empty() && (kept_.size() >= kMaxKeptArrays || elsewhere + kept_bytes_ + bytes > kMaxKeptBytes)) {
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    kept_bytes_ -= bytes_of(*smallest);
    kept_.erase(smallest);
  }
  // Its size stays: a later take() of as many samples or fewer writes nothing.
  kept_bytes_ += bytes;
  kept_.push_back(std::move(v));
  if (on_kept) on_kept();
}

SharedSamples SampleBuffers::share(std::vector<std::uint16_t>&& v) { return share_owned(std::move(v)); }

std::shared_ptr<std::vector<std::uint16_t>> SampleBuffers::share_owned(std::vector<std::uint16_t>&& v) {
  return std::shared_ptr<std::vector<std::uint16_t>>(new std::vector<std::uint16_t>(std::move(v)), GiveBack{this});
}

void SampleBuffers::GiveBack::operator()(const std::vector<std::uint16_t>* p) const {
  auto* mine = const_cast<std::vector<std::uint16_t>*>(p);
  pool->give(std::move(*mine));
  delete mine;
}

void SampleBuffers::release() {
  kept_.clear();
  kept_.shrink_to_fit();
  kept_bytes_ = 0;
  for (const auto& [id, holder] : holders_) holder.release();
}

int SampleBuffers::add_holder(Holder holder) {
  holders_.emplace_back(next_holder_, std::move(holder));
  return next_holder_++;
}

void SampleBuffers::remove_holder(int id) {
  std::erase_if(holders_, [id](const auto& h) { return h.first == id; });
}

std::size_t SampleBuffers::holders_bytes() const {
  std::size_t n = 0;
  for (const auto& [id, holder] : holders_) n += holder.bytes();
  return n;
}

std::size_t SampleBuffers::kept_bytes() const { return kept_bytes_ + holders_bytes(); }

}  // namespace orx
