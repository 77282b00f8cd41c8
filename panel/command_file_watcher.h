#pragma once
// When the command-file poll runs. The working directory and the spool folder
// are watched through inotify, and the poll runs as soon as "orx_cmd.txt" or a
// spool request is renamed into place or closed after writing. CMD_Timer stays as the safety net, at an interval that
// costs nothing measurable: it takes the file where no notification comes (a
// network mount, or a kernel that refuses the watch).
#include <QObject>
#include <QString>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace orx {

// The safety net's interval. Where notifications work it only costs a stat
// every so often; where they do not, it is how long a file may wait.
inline constexpr int COMMAND_SAFETY_POLL_MS = 250;

class CommandFileWatcher : public QObject {
  Q_OBJECT

 public:
  // `safety_timer` (CMD_Timer, owned by the form) is started and stopped with
  // the watcher; its ticks are the form's to connect. With `notifications`
  // false only the timer runs, as on a file system without them.
  CommandFileWatcher(QTimer* safety_timer, bool notifications, QObject* parent = nullptr);
  ~CommandFileWatcher() override;

  // Watches the current working directory and asks for one poll straight away
  // (from the event loop), so a file already there is taken. Idempotent.
  void start();
  void stop();
  bool active() const { return active_; }
  // True while notifications arrive for the folder.
  bool notifying() const { return notifier_ != nullptr; }
  // True while they arrive for the spool folder too: then take_arrivals()
  // names every spool request that arrived.
  bool spool_notifying() const { return notifier_ != nullptr && spool_watch_ >= 0; }
  // The spool requests announced since the last call, in the order they came.
  std::vector<std::string> take_arrivals() { return std::exchange(arrivals_, {}); }
  // Whether notifications were lost since the last call (the spool must be listed).
  bool take_lost() { return std::exchange(lost_, false); }

 Q_SIGNALS:
  // A poll is due: the file has arrived (or may have).
  void poll_due();
  // Notifications could not be set up; the text says why. Polling goes on by
  // the safety timer alone.
  void notifications_unavailable(const QString& reason);

 private:
  void open_watch();
  void close_watch();
  void read_events();

  QTimer* safety_timer_;
  bool use_notifications_;
  bool active_ = false;
  int fd_ = -1;
  int spool_watch_ = -1;  // the spool folder's watch; -1 when it has none
  std::vector<std::string> arrivals_;
  bool lost_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orx
