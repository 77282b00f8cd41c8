#pragma once
// Cuts a byte stream into program messages. A message ends at a newline that
// is not inside a definite-length block (#<n><length><bytes>), so blocks may
// carry any bytes. Input may arrive in pieces of any size; a message cut off
// by the end of the stream is simply never delivered.
//
// Limits: the text of one message (everything but block bytes) is at most
// `max_text` bytes, and the block bytes of one message together at most what
// `max_block_bytes` answers when the block's header is read. A message over a
// limit is delivered empty, with the error, once its end has arrived; its
// excess bytes are skipped as they come and never held.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orx::scpi {

struct FramedMessage {
  std::string text;  // without the newline (and a carriage return before it)
  int error = 0;     // 0, or the number of the limit exceeded (-363 text, -223 block)
};

class MessageFramer {
 public:
  // `spare`, when given, holds storage for blocks between messages (recycle()).
  MessageFramer(std::size_t max_text, std::function<std::uint64_t()> max_block_bytes, std::string* spare = nullptr);

  // Takes `bytes`; each message completed is appended to `out`.
  void feed(std::string_view bytes, std::vector<FramedMessage>& out);
  // The transport marked the end of a message (VXI-11's END): what is held
  // is a whole message, as if a newline had come; one cut off inside a block
  // is delivered empty with INVALID_BLOCK_DATA. Nothing held: nothing delivered.
  void end_message(std::vector<FramedMessage>& out);

  // Part of a message is held (an unfinished line or block).
  bool partial() const { return state_ != State::Text || !current_.text.empty() || current_.error != 0; }
  // Block bytes still to come before the current block ends (0 outside a block).
  std::uint64_t block_bytes_due() const {
    return state_ == State::BlockData || state_ == State::SkipBlock ? remaining_ : 0;
  }
  // The unfinished message's blocks so far: how many, and their bytes announced.
  std::size_t blocks() const { return blocks_; }
  std::uint64_t block_bytes() const { return block_bytes_; }
  // Bytes held for the unfinished message.
  std::size_t held_bytes() const { return current_.text.size(); }

  // Gives back the text of a message that has run, so that the next large
  // block lands in memory already mapped instead of megabytes of fresh pages
  // (faulting them in costs more than the copy). Only storage of a block is
  // kept, one at a time (in `spare`), and never more than the block limit allowed.
  void recycle(std::string&& text);

 private:
  enum class State { Text, Hash, BlockLength, BlockData, SkipBlock, SkipLine };

  void finish(std::vector<FramedMessage>& out);
  void overflow(int error);
  void text_byte(char c);

  std::size_t max_text_;
  std::function<std::uint64_t()> max_block_bytes_;

  FramedMessage current_;
  std::string* spare_;  // a recycled block's storage; may be null
  State state_ = State::Text;
  char quote_ = 0;               // inside a string: its quote character
  std::size_t text_bytes_ = 0;   // of the current message, blocks not counted
  std::uint64_t block_bytes_ = 0;
  std::size_t blocks_ = 0;
  bool last_byte_is_text_ = false;
  int length_digits_ = 0;        // BlockLength: digits still to read
  std::uint64_t remaining_ = 0;  // BlockLength: the length so far; BlockData/SkipBlock: bytes left
};

}  // namespace orx::scpi
