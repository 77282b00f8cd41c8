// The Debug tab's controls are handled by its one role class, once each: a
// click or a choice reaches the cards once, and nothing else acts on it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

struct DebugControl {
  const char* name;
  int list_index;          // a list's item chosen; -1: a button clicked
  const char* call;        // the recorded call it makes (its start)
  std::size_t calls_like;  // how many of them: once each, whatever else the action does
};
void PrintTo(const DebugControl& c, std::ostream* os) { *os << c.name; }

class DebugTabControls : public test::PanelFixture, public ::testing::WithParamInterface<DebugControl> {};

TEST_P(DebugTabControls, OneActionReachesTheCardsOnce) {
  const DebugControl& c = GetParam();
  attach({"Orx2500_E_SN322_M8"});
  TMain_Form& form = start("/opt/velmar/orx2500_gui", 0);
  ASSERT_EQ(form.mode(), TMain_Form::Mode::Window);
  if (c.list_index >= 0) {
    auto* list = form.findChild<QComboBox*>(c.name);
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(c.list_index);
    Q_EMIT list->activated(c.list_index);
  } else {
    auto* button = form.findChild<QPushButton*>(c.name);
    ASSERT_NE(button, nullptr);
    button->click();
  }
  const auto starts_so = [&](const std::string& s) { return s.rfind(c.call, 0) == 0; };
  const auto like = static_cast<std::size_t>(std::count_if(card.calls.begin(), card.calls.end(), starts_so));
  EXPECT_EQ(like, c.calls_like) << ::testing::PrintToString(card.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugTabControls,
    ::testing::Values(DebugControl{"Place_MRK2_ComboBox", 10, "Place_MRK2(1,7)", 1},
                      // Card 1, channel 1, four segments, pads 2047, whichever card is selected.
                      DebugControl{"Test_MSegments_BitBtn", -1, "CreateSegments(1,1,4,2047,2047,", 1},
                      // Detection again: card 1 opened and initialized once.
                      DebugControl{"Reset_Board_BitBtn", -1, "Initialize(1)", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orx
