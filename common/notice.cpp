#include "common/notice.h"

#include <cstdio>

namespace orx {

namespace {

// Never destroyed: the simulator reports a failed dump from its destructor at
// program exit, after function-local statics made later than the card state
// would be gone.
NoticeSink& current_sink() {
  static auto* sink = new NoticeSink();
  return *sink;
}

}  // namespace

void send_notice(const Notice& notice) {
  // A copy: the sink may replace itself while it runs.
  const NoticeSink sink = current_sink();
  if (sink)
    sink(notice);
  else
    write_notice_to_stderr(notice);
}

void send_notice(const std::string& text) { send_notice(Notice{NoticeKind::General, text, {}}); }

NoticeSink set_notice_sink(NoticeSink sink) {
  NoticeSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

std::string error_line(const std::string& message) { return "orx2500: " + message; }

void write_notice_to_stderr(const Notice& notice) {
  // One call, one line: lines of processes sharing the terminal do not mix.
  std::fprintf(stderr, "%s\n", error_line(notice.text).c_str());
}

}  // namespace orx
