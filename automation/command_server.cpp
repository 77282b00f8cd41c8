#include "automation/command_server.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "automation/command_reply.h"
#include "automation/command_words.h"
#include "common/orx_error.h"

namespace orx {

namespace {

bool remove_if_there(const char* path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a file already gone counts as deleted
  return !ec;
}

class Stopwatch {
 public:
  Stopwatch() : wall_(std::chrono::system_clock::now()), start_(std::chrono::steady_clock::now()) {}
  void finish(CommandReply& r) const {
    r.started = wall_;
    r.finished = std::chrono::system_clock::now();
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

CommandServer::CommandServer(CardCommands& card, CardViewSource* views)
    : remove_file(remove_if_there), card_(card), views_(views) {}

PollOutcome CommandServer::poll() {
  PollOutcome out;
  std::error_code ec;
  if (!std::filesystem::exists(COMMAND_FILE_NAME, ec)) {
    left_bytes_.reset();
    unreadable_message_.clear();
    return out;
  }
  const Stopwatch clock;
  std::string bytes;
  try {
    bytes = read_file_bytes(COMMAND_FILE_NAME);
  } catch (const std::exception& e) {
    if (e.what() == unreadable_message_) return out;  // the same file, failing as before
    unreadable_message_ = e.what();
    left_bytes_.reset();
    CommandReply reply;
    reply.result = ReplyResult::Error;
    reply.left_in_place = true;
    reply.report.error = LineError{0, "", e.what()};
    out.errors.push_back(e.what());
    ++files_;
    reply.file = files_;
    reply.crc32 = crc32_of("");
    reply.server = static_cast<long>(::getpid());
    if (views_) reply.cards = views_->cards();
    clock.finish(reply);
    try {
      write_reply(reply);
    } catch (const std::exception& w) {
      out.errors.push_back(w.what());
    }
    return out;
  }
  unreadable_message_.clear();
  // A file that could not be deleted has run already: it runs again only
  // when what it says changes.
  if (left_bytes_ && *left_bytes_ == bytes) return out;

  // Deleted before anything runs: its disappearance tells the client "taken".
  const bool left = !remove_file(COMMAND_FILE_NAME);
  if (left) left_bytes_ = bytes;
  else left_bytes_.reset();

  CommandReply reply;
  reply.server = static_cast<long>(::getpid());
  reply.file = ++files_;
  reply.crc32 = crc32_of(bytes);
  reply.left_in_place = left;
  out.result = PollResult::Executed;
  try {
    out.result = execute_command_lines(split_text_lines(bytes), card_, &reply.report);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
    reply.result = ReplyResult::Error;
    // An error that no line claimed (running out of memory while splitting).
    if (!reply.report.error) reply.report.error = LineError{0, "", e.what()};
  }
  if (out.result == PollResult::Unload) reply.result = ReplyResult::Unload;
  try {
    if (views_) reply.cards = views_->cards();
    clock.finish(reply);
    write_reply(reply);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
  }
  return out;
}

}  // namespace orx
