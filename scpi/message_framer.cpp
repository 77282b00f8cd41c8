#include "scpi/message_framer.h"

#include <algorithm>

#include "common/sample_buffers.h"
#include "scpi/scpi_error.h"

namespace orx::scpi {

MessageFramer::MessageFramer(std::size_t max_text, std::function<std::uint64_t()> max_block_bytes, std::string* spare)
    : max_text_(max_text), max_block_bytes_(std::move(max_block_bytes)), spare_(spare) {}

namespace {
// Storage smaller than this is not worth keeping: the allocator reuses it anyway.
constexpr std::size_t RECYCLE_MIN = 1 << 20;
}  // namespace

void MessageFramer::recycle(std::string&& text) {
  if (!spare_ || text.capacity() < RECYCLE_MIN || text.capacity() <= spare_->capacity()) return;
  text.clear();
  *spare_ = std::move(text);
  SampleBuffers::shared().kept_elsewhere();  // released with the sample pool when the program is idle
}

void MessageFramer::overflow(int error) {
  if (current_.error == 0) current_.error = error;
  // What was held is of no use any more; release it now.
  std::string().swap(current_.text);
}

void MessageFramer::text_byte(char c) {
  if (current_.error != 0) return;
  // A carriage return just past the limit may be the client's terminator
  // (CR LF): it is held, and only a byte after it overruns the message.
  const bool terminator_room = c == '\r' && text_bytes_ == max_text_;
  if (++text_bytes_ > max_text_ && !terminator_room) {
    overflow(INPUT_BUFFER_OVERRUN);
    state_ = State::SkipLine;
    return;
  }
  current_.text += c;
  last_byte_is_text_ = true;
}

void MessageFramer::finish(std::vector<FramedMessage>& out) {
  // A carriage return before the newline is the client's terminator, not data
  // (unless it is the last byte of a block).
  if (current_.error == 0 && last_byte_is_text_ && !current_.text.empty() && current_.text.back() == '\r')
    current_.text.pop_back();
  out.push_back(std::move(current_));
  current_ = FramedMessage{};
  state_ = State::Text;
  quote_ = 0;
  text_bytes_ = 0;
  block_bytes_ = 0;
  blocks_ = 0;
  last_byte_is_text_ = false;
}

void MessageFramer::end_message(std::vector<FramedMessage>& out) {
  if (!partial()) return;
  if ((state_ == State::BlockData || state_ == State::SkipBlock) && remaining_ > 0) overflow(INVALID_BLOCK_DATA);
  finish(out);
}

void MessageFramer::feed(std::string_view bytes, std::vector<FramedMessage>& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (state_) {
      case State::BlockData: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
        current_.text.append(bytes.data() + i, n);
        last_byte_is_text_ = false;
        i += n;
        remaining_ -= n;
        if (remaining_ == 0) state_ = State::Text;
        continue;
      }
      case State::SkipBlock: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
        i += n;
        remaining_ -= n;
        if (remaining_ == 0) state_ = State::Text;
        continue;
      }
      case State::SkipLine: {
        const std::size_t nl = bytes.find('\n', i);
        if (nl == std::string_view::npos) return;
        i = nl + 1;
        finish(out);
        continue;
      }
      default:
        break;
    }
    const char c = bytes[i++];
    if (c == '\n') {
      // A newline ends the message wherever the text is, inside a string or a
      // block header too: the parser then finds what is unfinished.
      finish(out);
      continue;
    }
    switch (state_) {
      case State::Text:
        text_byte(c);
        if (quote_) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '#') {
          state_ = State::Hash;
        }
        break;
      case State::Hash:
        text_byte(c);
        if (state_ == State::SkipLine) break;
        if (c >= '1' && c <= '9') {
          length_digits_ = c - '0';
          remaining_ = 0;
          state_ = State::BlockLength;
        } else {
          state_ = State::Text;
          if (c == '"' || c == '\'') quote_ = c;
        }
        break;
      case State::BlockLength:
        text_byte(c);
        if (state_ == State::SkipLine) break;
        if (c < '0' || c > '9') {
          state_ = State::Text;  // not a block after all; the parser refuses it
          if (c == '"' || c == '\'') quote_ = c;
          break;
        }
        remaining_ = remaining_ * 10 + static_cast<std::uint64_t>(c - '0');
        if (--length_digits_ > 0) break;
        block_bytes_ += remaining_;
        ++blocks_;
        if (current_.error != 0 || block_bytes_ > max_block_bytes_()) {
          overflow(current_.error != 0 ? current_.error : TOO_MUCH_DATA);
          state_ = remaining_ > 0 ? State::SkipBlock : State::Text;
        } else {
          const std::size_t need = current_.text.size() + static_cast<std::size_t>(remaining_) + 64;
          if (spare_ && need >= RECYCLE_MIN && need > current_.text.capacity() && need <= spare_->capacity()) {
            spare_->assign(current_.text);
            current_.text.swap(*spare_);
            std::string().swap(*spare_);
          }
          current_.text.reserve(need);
          state_ = remaining_ > 0 ? State::BlockData : State::Text;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace orx::scpi
