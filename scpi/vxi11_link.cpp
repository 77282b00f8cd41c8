#include "scpi/vxi11_link.h"

#include <algorithm>

namespace orx::scpi {

Vxi11Link::Vxi11Link(SharedState& shared, std::int32_t card)
    : session_(shared),
      framer_(MESSAGE_TEXT_MAX, [this] { return session_.block_limit(); }, &shared.spare_block_text) {
  session_.settings.card = card;
}

void Vxi11Link::write(std::string_view data, bool end) {
  framer_.feed(data, framed_);
  if (end) framer_.end_message(framed_);
  for (FramedMessage& m : framed_) waiting_.push_back(std::move(m));
  framed_.clear();
}

void Vxi11Link::queue(std::string text) { waiting_.push_back(FramedMessage{std::move(text), 0}); }

bool Vxi11Link::run_next() {
  if (waiting_.empty()) return false;
  FramedMessage message = std::move(waiting_.front());
  waiting_.pop_front();
  std::string answer = session_.run(message);
  ++runs_;
  framer_.recycle(std::move(message.text));
  if (!answer.empty()) {
    answer_bytes_ += answer.size();
    answers_.push_back(std::move(answer));
  }
  return true;
}

Vxi11ReadPiece Vxi11Link::read(std::size_t count, std::optional<char> term) {
  Vxi11ReadPiece piece;
  if (answers_.empty()) return piece;
  count = std::max<std::size_t>(count, 1);
  const std::string& answer = answers_.front();
  const std::size_t left = answer.size() - answer_offset_;
  std::size_t n = std::min(count, left);
  if (term) {
    const std::size_t at = answer.find(*term, answer_offset_);
    if (at != std::string::npos && at - answer_offset_ < n) {
      n = at - answer_offset_ + 1;
      piece.reason |= VXI11_REASON_CHR;
    }
  }
  piece.data.assign(answer, answer_offset_, n);
  answer_offset_ += n;
  answer_bytes_ -= n;
  if (n == count) piece.reason |= VXI11_REASON_REQCNT;
  if (answer_offset_ == answer.size()) {
    piece.reason |= VXI11_REASON_END;
    answers_.pop_front();
    answer_offset_ = 0;
  }
  return piece;
}

std::uint8_t Vxi11Link::status_byte() const {
  std::uint8_t stb = session_.status.status_byte(session_.errors.size() > 0);
  if (!answers_.empty()) stb |= STB_MESSAGE_AVAILABLE;
  return stb;
}

void Vxi11Link::clear() {
  waiting_.clear();
  answers_.clear();
  answer_offset_ = 0;
  answer_bytes_ = 0;
  // A message cut off mid-way goes with the rest: a fresh framer.
  framer_ = MessageFramer(MESSAGE_TEXT_MAX, [this] { return session_.block_limit(); },
                          &session_.shared.spare_block_text);
}

}  // namespace orx::scpi
