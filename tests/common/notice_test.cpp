/*
 * Checks where notices go: to standard error as one prefixed line when no sink is set, otherwise
 * to the current sink alone. Sinks are shared by the whole process, so a test must put back what
 * it replaced.
 */
#include "common/notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orx {
namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
std::string stderr_of(void (*body)()) {
  ::testing::internal::CaptureStderr();
  body();
  return ::testing::internal::GetCapturedStderr();
}

TEST(Notice, WithNoSinkSetItIsOneLineOnStandardError) {
  EXPECT_EQ(stderr_of([] { send_notice("card X: something to say"); }), "orx2500: card X: something to say\n");
  // A first-use failure says only its text there; the hint is for a status line.
  EXPECT_EQ(stderr_of([] {
              send_notice(Notice{NoticeKind::DeviceAccess, "no permission to open /dev/x", "No access to /dev/x."});
            }),
            "orx2500: no permission to open /dev/x\n");
}

TEST(Notice, ASinkTakesEveryNoticeWhileItLivesAndTheOneBeforeComesBack) {
  std::vector<std::string> outer, inner;
  {
    ScopedNoticeSink a([&](const Notice& n) { outer.push_back(n.text); });
    send_notice("one");
    {
      ScopedNoticeSink b([&](const Notice& n) { inner.push_back(n.text + "/" + n.hint); });
      send_notice(Notice{NoticeKind::ChipSettings, "two", "fix it"});
    }
    send_notice("three");
  }
  // The inner sink does not pass notices on, so \"two\" is missing from the outer list.
  EXPECT_EQ(outer, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"two/fix it"}));
  EXPECT_EQ(stderr_of([] { send_notice("four"); }), "orx2500: four\n");
}

TEST(Notice, ASinkMayReplaceItselfWhileItRuns) {
  std::vector<std::string> later;
  NoticeSink previous;
  const auto replace = [&](const Notice&) {
    // The swap happens while \"first\" is being delivered; that notice is not repeated to the new
    // sink, so later holds just \"second\".
    previous = set_notice_sink([&](const Notice& n) { later.push_back(n.text); });
  };
  NoticeSink before = set_notice_sink(replace);
  send_notice("first");  // runs `replace`, which drops itself
  send_notice("second");
  set_notice_sink(before);
  EXPECT_EQ(later, (std::vector<std::string>{"second"}));
}

}  // namespace
}  // namespace orx
