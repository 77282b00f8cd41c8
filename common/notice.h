#pragma once
// The one way a message meant for the user leaves any layer: a USB device the
// user may not open, a card's USB chip set wrong, a card on default
// calibration, a dump that could not be written. The layers below the front
// ends never print; the program start decides where notices go (standard
// error in API mode; the diagnostics memo, the status line and standard error
// in the window). Until it does, they go to standard error.
//
// Notices are sent and shown on the thread that runs the program's event loop.
#include <functional>
#include <string>

namespace orx {

// What a notice is about. The first-use failures, which keep a new set-up
// from working, are named so that a front end can put them where they are seen
// first. Later entries outweigh earlier ones.
enum class NoticeKind {
  General,                 // worth saying; nothing the user must do at once
  PlaceholderCalibration,  // a card runs on its model's default window-adjust values
  ChipSettings,            // a card's USB chip EEPROM is set wrong for the card
  DeviceAccess,            // a USB device node the user may not open
};

struct Notice {
  NoticeKind kind = NoticeKind::General;
  // The whole message, one line, as standard error shows it after "orx2500: ".
  std::string text;
  // For the first-use kinds: what is wrong and what to do, short enough for
  // one status line. Empty for General.
  std::string hint;
};

using NoticeSink = std::function<void(const Notice&)>;

// Hands `notice` to the sink in place.
void send_notice(const Notice& notice);
// A General notice.
void send_notice(const std::string& text);

// Makes `sink` where notices go and returns the sink it replaces. An empty
// sink means standard error.
NoticeSink set_notice_sink(NoticeSink sink);

// The line standard error shows for a message of the program: "orx2500: <message>".
std::string error_line(const std::string& message);

// Writes error_line(notice.text) to standard error as one line.
void write_notice_to_stderr(const Notice& notice);

// Routes notices to `sink` while it lives, then puts the sink before it back.
class ScopedNoticeSink {
 public:
  explicit ScopedNoticeSink(NoticeSink sink) : previous_(set_notice_sink(std::move(sink))) {}
  ~ScopedNoticeSink() { set_notice_sink(std::move(previous_)); }
  ScopedNoticeSink(const ScopedNoticeSink&) = delete;
  ScopedNoticeSink& operator=(const ScopedNoticeSink&) = delete;

 private:
  NoticeSink previous_;
};

}  // namespace orx
