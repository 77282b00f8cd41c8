#include "automation/command_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "automation/command_reply.h"
#include "automation/command_words.h"
#include "common/orx_error.h"

namespace orx {

namespace {

bool remove_if_there(const char* path) {
  // The entry itself: a link planted under the name goes, its target stays.
  return ::unlink(path) == 0 || errno == ENOENT;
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

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string crc_hex(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// The reply beside a command file says this very file ran and was left in
// place: a server that stopped after running it must not run it again.
bool answered_as_left_in_place(const std::string& bytes) {
  const ProtocolFile reply = read_protocol_file(AT_FDCWD, REPLY_FILE_NAME, 4u << 20);
  if (reply.state != ProtocolFileState::Ready) return false;
  return reply.bytes.find("\"crc32\": \"" + crc_hex(crc32_of(bytes)) + "\"") != std::string::npos &&
         reply.bytes.find("\"left_in_place\": true") != std::string::npos;
}

std::string spool_path(const std::string& name) { return std::string(SPOOL_FOLDER) + "/" + name; }

std::string stem_of_request(const std::string& name) {
  return name.substr(0, name.size() - std::strlen(SPOOL_REQUEST_SUFFIX));
}

// The entries of a folder open as `dir_fd`, "." and ".." left out.
std::vector<std::string> entries_of(int dir_fd) {
  std::vector<std::string> names;
  const int fd = ::dup(dir_fd);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

CommandServer::CommandServer(CardCommands& card, CardViewSource* views)
    : remove_file(remove_if_there), card_(card), views_(views) {}

CommandServer::~CommandServer() {
  if (spool_fd_ >= 0) ::close(spool_fd_);
}

std::string CommandServer::open_spool() {
  if (spool_fd_ >= 0) ::close(spool_fd_);
  spool_fd_ = -1;
  if (::mkdir(SPOOL_FOLDER, 0777) != 0 && errno != EEXIST) {
    return std::string("the spool folder \"") + SPOOL_FOLDER + "\" cannot be made (" + std::strerror(errno) +
           "); only \"" + COMMAND_FILE_NAME + "\" is served";
  }
  struct stat st {};
  const bool link = ::lstat(SPOOL_FOLDER, &st) == 0 && S_ISLNK(st.st_mode);
  const int fd = link ? -1 : ::open(SPOOL_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = link ? ELOOP : errno;
    if (fd >= 0) ::close(fd);
    const std::string why = err == ELOOP     ? "it is a symbolic link, which the server does not follow"
                            : err == ENOTDIR ? "it is not a folder"
                                             : std::strerror(err);
    return std::string("the spool folder \"") + SPOOL_FOLDER + "\" is not served (" + why + "); only \"" +
           COMMAND_FILE_NAME + "\" is";
  }
  spool_fd_ = fd;
  spool_device_ = st.st_dev;
  spool_inode_ = st.st_ino;
  return "";
}

bool CommandServer::spool_intact() {
  struct stat st {};
  return ::lstat(SPOOL_FOLDER, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == spool_device_ &&
         st.st_ino == spool_inode_;
}

PollOutcome CommandServer::poll(PollCause cause) {
  PollOutcome out;
  try {
    poll_command_file(cause, out);
    if (out.result != PollResult::Unload && spool_fd_ >= 0) poll_spool(cause, out);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());  // out of memory listing the folder, and the like
  }
  first_poll_ = false;
  return out;
}

bool CommandServer::complete(const std::string& key, const ProtocolFile& f, PollCause cause) {
  // A notification (close after writing, a move in) or a lease that no writer
  // holds says the file is whole.
  if (cause == PollCause::Arrival || f.writers_known) {
    last_look_.erase(key);
    return true;
  }
  const Stamp now{f.device, f.inode, f.size,
                  static_cast<long long>(f.modified.tv_sec) * 1'000'000'000LL + f.modified.tv_nsec};
  const auto it = last_look_.find(key);
  if (it != last_look_.end() && it->second == now) {
    last_look_.erase(it);
    return true;
  }
  last_look_[key] = now;
  return false;
}

void CommandServer::poll_command_file(PollCause cause, PollOutcome& out) {
  ProtocolFile f = read_protocol_file(AT_FDCWD, COMMAND_FILE_NAME);
  switch (f.state) {
    case ProtocolFileState::Absent:
      left_bytes_.reset();
      unreadable_message_.clear();
      last_look_.erase(COMMAND_FILE_NAME);
      return;
    case ProtocolFileState::Busy:
      return;  // its writer's close will be noticed
    case ProtocolFileState::Refused:
    case ProtocolFileState::Unreadable: {
      if (f.message == unreadable_message_) return;  // the same file, failing as before
      left_bytes_.reset();
      // What is refused is removed (a link itself, never its target), so the
      // next client's file can take its place.
      const bool left = f.state == ProtocolFileState::Unreadable ||
                        !remove_refused_entry(AT_FDCWD, COMMAND_FILE_NAME);
      unreadable_message_ = left ? f.message : std::string();
      answer_failure(f.message, left, REPLY_FILE_NAME, out);
      return;
    }
    case ProtocolFileState::Ready:
      break;
  }
  unreadable_message_.clear();
  // A file that could not be deleted has run already: it runs again only
  // when what it says changes.
  if (left_bytes_ && *left_bytes_ == f.bytes) return;
  if (!complete(COMMAND_FILE_NAME, f, cause)) return;
  if (first_poll_ && answered_as_left_in_place(f.bytes)) {
    left_bytes_ = std::move(f.bytes);
    return;
  }
  // Deleted before anything runs: its disappearance tells the client "taken".
  const bool left = !remove_file(COMMAND_FILE_NAME);
  if (left) left_bytes_ = f.bytes;
  else left_bytes_.reset();
  run_and_answer(f.bytes, left, REPLY_FILE_NAME, out);
}

void CommandServer::poll_spool(PollCause cause, PollOutcome& out) {
  if (!spool_intact()) {
    // Removed, or swapped for something else: served again only when it is a
    // folder of its own once more.
    const std::string why = open_spool();
    if (!why.empty()) {
      out.errors.push_back(why);
      return;
    }
  }
  struct Request {
    long long changed_ns;
    std::string name;
  };
  std::vector<Request> requests;
  std::set<std::string> present;
  for (const std::string& name : entries_of(spool_fd_)) {
    if (name[0] == '.' || !ends_with(name, SPOOL_REQUEST_SUFFIX) || name.size() == std::strlen(SPOOL_REQUEST_SUFFIX))
      continue;
    struct stat st {};
    if (::fstatat(spool_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    present.insert(name);
    // In the order they arrived (a rename sets the change time); one
    // client's files, numbered in order, keep it among themselves.
    requests.push_back({static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec, name});
  }
  std::erase_if(refused_kept_, [&](const std::string& n) { return !present.count(n); });
  std::erase_if(last_look_, [&](const auto& kv) {
    return kv.first != COMMAND_FILE_NAME && !present.count(kv.first);
  });
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) {
    return a.changed_ns != b.changed_ns ? a.changed_ns < b.changed_ns : a.name < b.name;
  });
  for (const Request& r : requests) {
    if (refused_kept_.count(r.name)) continue;
    ProtocolFile f = read_protocol_file(spool_fd_, r.name, MAX_COMMAND_FILE_BYTES, spool_path(r.name));
    const std::string reply_path = spool_path(stem_of_request(r.name) + SPOOL_REPLY_SUFFIX);
    if (f.state == ProtocolFileState::Absent || f.state == ProtocolFileState::Busy) continue;
    if (f.state != ProtocolFileState::Ready) {
      const bool removed = remove_refused_entry(spool_fd_, r.name);
      if (!removed) refused_kept_.insert(r.name);
      answer_failure(f.message, !removed, reply_path, out);
      continue;
    }
    if (!complete(r.name, f, cause)) continue;
    // Claimed by a rename: of the server and a client taking its file back,
    // whoever renames or removes it first has it.
    const std::string claimed = "." + stem_of_request(r.name) + ".taken";
    if (::renameat(spool_fd_, r.name.c_str(), spool_fd_, claimed.c_str()) != 0) {
      if (errno == ENOENT) continue;  // taken back by its client
      refused_kept_.insert(r.name);
      answer_failure("cannot take \"" + spool_path(r.name) + "\": " + std::strerror(errno) + "; nothing run",
                     true, reply_path, out);
      continue;
    }
    // The claimed file must be the one read; one swapped in between is read anew.
    struct stat st {};
    if (::fstatat(spool_fd_, claimed.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != f.inode ||
        st.st_size != f.size || st.st_mtim.tv_sec != f.modified.tv_sec ||
        st.st_mtim.tv_nsec != f.modified.tv_nsec) {
      f = read_protocol_file(spool_fd_, claimed, MAX_COMMAND_FILE_BYTES, spool_path(r.name));
    }
    ::unlinkat(spool_fd_, claimed.c_str(), 0);
    if (f.state != ProtocolFileState::Ready) {
      answer_failure(f.message.empty() ? "\"" + spool_path(r.name) + "\" vanished while it was taken" : f.message,
                     false, reply_path, out);
      continue;
    }
    run_and_answer(f.bytes, false, reply_path, out);
    if (out.result == PollResult::Unload) return;
  }
  remove_stale_spool_files();
}

void CommandServer::remove_stale_spool_files() {
  const auto now = std::chrono::steady_clock::now();
  if (last_cleanup_ != std::chrono::steady_clock::time_point{} &&
      now - last_cleanup_ < std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(60), spool_keep))
    return;
  last_cleanup_ = now;
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const long long cutoff_s = std::chrono::duration_cast<std::chrono::seconds>(wall - spool_keep).count();
  for (const std::string& name : entries_of(spool_fd_)) {
    if (!(name[0] == '.' || ends_with(name, SPOOL_REPLY_SUFFIX))) continue;
    struct stat st {};
    if (::fstatat(spool_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (st.st_mtim.tv_sec >= cutoff_s) continue;
    ::unlinkat(spool_fd_, name.c_str(), 0);
  }
}

void CommandServer::answer_failure(const std::string& message, bool left_in_place, const std::string& reply_path,
                                   PollOutcome& out) {
  const Stopwatch clock;
  CommandReply reply;
  reply.result = ReplyResult::Error;
  reply.left_in_place = left_in_place;
  reply.report.error = LineError{0, "", message};
  out.errors.push_back(message);
  reply.file = ++files_;
  reply.crc32 = crc32_of("");
  reply.server = static_cast<long>(::getpid());
  try {
    if (views_) reply.cards = views_->cards();
    clock.finish(reply);
    write_reply(reply, reply_path);
  } catch (const std::exception& w) {
    out.errors.push_back(w.what());
  }
}

void CommandServer::run_and_answer(const std::string& bytes, bool left_in_place, const std::string& reply_path,
                                   PollOutcome& out) {
  const Stopwatch clock;
  CommandReply reply;
  reply.server = static_cast<long>(::getpid());
  reply.file = ++files_;
  reply.crc32 = crc32_of(bytes);
  reply.left_in_place = left_in_place;
  PollResult result = PollResult::Executed;
  try {
    result = execute_command_text(bytes, card_, &reply.report);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
    reply.result = ReplyResult::Error;
    // An error that no line claimed (running out of memory).
    if (!reply.report.error) reply.report.error = LineError{0, "", e.what()};
  }
  if (result == PollResult::Unload) reply.result = ReplyResult::Unload;
  if (out.result != PollResult::Unload) out.result = result;
  try {
    if (views_) reply.cards = views_->cards();
    clock.finish(reply);
    write_reply(reply, reply_path);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
  }
}

}  // namespace orx
