#include "panel/command_file_watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <string>

#include "automation/command_server.h"
#include "automation/interpreter.h"

namespace orx {

namespace {

// A new name that is a regular file with one link was made by open(): its
// writer is still filling it and its close will be reported. Anything else
// created under the name (a hard or symbolic link) is complete at once.
bool created_complete(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;  // already gone
  return !(S_ISREG(st.st_mode) && st.st_nlink == 1);
}

}  // namespace

CommandFileWatcher::CommandFileWatcher(QTimer* safety_timer, bool notifications, QObject* parent)
    : QObject(parent), safety_timer_(safety_timer), use_notifications_(notifications) {}

CommandFileWatcher::~CommandFileWatcher() { close_watch(); }

void CommandFileWatcher::start() {
  if (active_) return;
  active_ = true;
  safety_timer_->start();
  // The watch first, then the poll: a file that arrives in between is seen by one of them.
  if (use_notifications_) open_watch();
  QTimer::singleShot(0, this, [this] {
    if (active_) Q_EMIT poll_due();
  });
}

void CommandFileWatcher::stop() {
  active_ = false;
  safety_timer_->stop();
  close_watch();
}

void CommandFileWatcher::open_watch() {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    Q_EMIT notifications_unavailable(QString("inotify: ") + std::strerror(errno));
    return;
  }
  // The folder's inode is watched: later changes of the working directory do
  // not move the watch (the program never changes it).
  // Its removal or move is watched too: a server whose folder is gone ends.
  if (::inotify_add_watch(fd_, ".", IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DELETE_SELF |
                                        IN_MOVE_SELF) < 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    Q_EMIT notifications_unavailable(QString("inotify watch of the working directory: ") +
                                     std::strerror(err));
    return;
  }
  // The spool, when the server serves it (its folder exists by now). Without
  // its watch, its requests wait for the safety timer.
  spool_watch_ = ::inotify_add_watch(fd_, SPOOL_FOLDER,
                                     IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CommandFileWatcher::read_events);
}

void CommandFileWatcher::close_watch() {
  if (notifier_) {
    notifier_->setEnabled(false);
    // Possibly inside its own activation (a poll that stops polling).
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  spool_watch_ = -1;
}

void CommandFileWatcher::read_events() {
  alignas(inotify_event) char buffer[8192];
  bool due = false;
  bool watch_gone = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) due = lost_ = true;  // events were lost: look
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) due = true;
      const bool in_spool = e->wd == spool_watch_;
      if (e->mask & IN_IGNORED) {
        if (in_spool) {
          spool_watch_ = -1;  // the spool folder went; the timer still looks
          lost_ = true;
        }
        else watch_gone = true;
      }
      if (e->len == 0) continue;
      const std::string name = e->name;
      const bool request = in_spool ? name[0] != '.' && name.size() > 4 &&
                                          name.compare(name.size() - 4, 4, SPOOL_REQUEST_SUFFIX) == 0
                                    : name == COMMAND_FILE_NAME;
      if (!request) continue;
      const bool arrived = (e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) ||
                           ((e->mask & IN_CREATE) &&
                            created_complete(in_spool ? std::string(SPOOL_FOLDER) + "/" + name : name));
      if (!arrived) continue;
      due = true;
      if (in_spool) arrivals_.push_back(name);
    }
  }
  if (watch_gone) {
    // The folder was removed or its file system unmounted: the poll looks
    // at once, and ends a server whose folder is gone.
    close_watch();
    due = true;
    Q_EMIT notifications_unavailable("the working directory is no longer watched");
  }
  if (due && active_) Q_EMIT poll_due();
}

}  // namespace orx
