/*
 * Holds response bytes as a row of pieces, each some text followed by any sample parts, and hands
 * them out in order in whatever amounts are asked for. taken_ plus size_ is the stream position of
 * the next byte to be queued. Message ends are kept as such positions, so they need no adjusting
 * as bytes leave.
 */
#include "scpi/output_queue.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orx::scpi {

void OutputQueue::append_text(std::string_view text) {
  if (text.empty()) return;
  // A piece sends its text before its samples, so text added to one that has samples would
  // overtake them; a new piece keeps the order.
  if (pieces_.empty() || !pieces_.back().samples.empty()) pieces_.emplace_back();
  pieces_.back().text.append(text);
  size_ += text.size();
}

void OutputQueue::append_samples(SampleParts parts) {
  std::uint64_t bytes = 0;
  for (const auto& p : parts) bytes += p ? p->size() * 2 : 0;
  const std::string length = std::to_string(bytes);
  Piece piece;
  // For 600 samples the length is "1200", four digits, and the header "#41200".
  piece.text = "#" + std::to_string(length.size()) + length;
  size_ += piece.text.size() + bytes;
  for (auto& p : parts)
    if (p && !p->empty()) piece.samples.push_back(std::move(p));
  pieces_.push_back(std::move(piece));
}

void OutputQueue::end_message() {
  const std::uint64_t end = taken_ + size_;
  if (message_ends_.empty() || message_ends_.back() != end) message_ends_.push_back(end);
}

std::optional<std::uint64_t> OutputQueue::bytes_to_message_end() const {
  if (message_ends_.empty()) return std::nullopt;
  return message_ends_.front() - taken_;
}

std::size_t OutputQueue::take(char* out, std::size_t max) {
  std::size_t moved = 0;
  while (moved < max && !pieces_.empty()) {
    Piece& p = pieces_.front();
    if (p.text_taken < p.text.size()) {
      const std::size_t n = std::min(max - moved, p.text.size() - p.text_taken);
      std::memcpy(out + moved, p.text.data() + p.text_taken, n);
      p.text_taken += n;
      moved += n;
      continue;
    }
    if (p.part < p.samples.size()) {
      const std::vector<Sample>& part = *p.samples[p.part];
      const std::uint64_t part_bytes = std::uint64_t{part.size()} * 2;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max - moved, part_bytes - p.part_byte));
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + moved, reinterpret_cast<const char*>(part.data()) + p.part_byte, n);
      } else {
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint64_t b = p.part_byte + k;
          const Sample v = part[static_cast<std::size_t>(b / 2)];
          // Even offsets give the low byte and odd ones the high byte, so 0x1234 leaves as 0x34,
          // 0x12, even when a call ends between them.
          out[moved + k] = static_cast<char>(b % 2 ? v >> 8 : v & 0xFF);
        }
      }
      p.part_byte += n;
      moved += n;
      if (p.part_byte == part_bytes) {
        // Let go of a part once sent: the record may already hold newer samples.
        p.samples[p.part].reset();
        ++p.part;
        p.part_byte = 0;
      }
      continue;
    }
    pieces_.pop_front();
  }
  size_ -= moved;
  taken_ += moved;
  while (!message_ends_.empty() && message_ends_.front() <= taken_) message_ends_.pop_front();
  // The main loop stops once max is reached, perhaps with the front piece used up; this drops it
  // now, not at the next call.
  while (!pieces_.empty() && pieces_.front().text_taken == pieces_.front().text.size() &&
         pieces_.front().part == pieces_.front().samples.size())
    pieces_.pop_front();
  return moved;
}

std::string OutputQueue::take_all() {
  std::string all(static_cast<std::size_t>(size_), '\0');
  all.resize(take(all.data(), all.size()));
  return all;
}

void OutputQueue::clear() {
  pieces_.clear();
  // Dropped bytes count as taken, so stream positions do not run backwards.
  taken_ += size_;
  size_ = 0;
  message_ends_.clear();
}

}  // namespace orx::scpi
