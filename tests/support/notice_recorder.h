#pragma once
// Keeps every notice sent while it lives (common/notice.h) and writes each to
// standard error as well, as the program does where nothing else takes them.
#include <vector>

#include "common/notice.h"

namespace orx::test {

class NoticeRecorder {
 public:
  std::vector<Notice> notices;

 private:
  ScopedNoticeSink sink_{[this](const Notice& n) {
    notices.push_back(n);
    write_notice_to_stderr(n);
  }};
};

}  // namespace orx::test
