// The waveform view at work: round ticks, time labels with the digits the
// zoom needs, a readout that is never stale, the zoom box and the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <memory>

#include "panel/time_axis.h"
#include "panel/waveform_preview.h"

namespace orx {
namespace {

// Pins the axis arithmetic with tables of exact cases, then drives a WaveformPreview through
// synthetic Qt events and reads back its sample range and readout text. The tick and label tests
// call round_ticks and time_label directly and need no widget. The view tests each start from a
// fresh fixture holding 100000 samples, turn a sample into a pixel with x_of, and send the event
// straight to the view. Since x_of depends on the current range, a pixel has to be computed after
// any zoom it should reflect.
struct TickCase {
  double begin, end;
  int most;
  double step, first, last;
};
class RoundTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(RoundTicks, AreOneTwoOrFiveTimesAPowerOfTenInsideTheView) {
  const TickCase c = GetParam();
  const AxisTicks t = round_ticks(c.begin, c.end, c.most);
  EXPECT_EQ(t.step, c.step);
  ASSERT_FALSE(t.samples.empty());
  EXPECT_EQ(t.samples.front(), c.first);
  EXPECT_EQ(t.samples.back(), c.last);
  EXPECT_LE(static_cast<int>(t.samples.size()), c.most);
}

// The last row tells a bound on the count from a bound on the step: over 10 to 17, a step of 5
// would also give just two ticks, 10 and 15, yet 10 is expected. All rows fit the span divided by
// most - 1, here 7, rounded up to 1, 2 or 5 times a power of ten.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTicks,
    ::testing::Values(TickCase{0, 100000, 5, 50000, 0, 100000},
                      TickCase{3524133, 3668213, 5, 50000, 3550000, 3650000},  // not 3524133, 3668213
                      TickCase{0, 16775168, 6, 5000000, 0, 15000000}, TickCase{5046912.3, 5046920.1, 9, 1, 5046913, 5046920},
                      TickCase{100, 300, 3, 100, 100, 300}, TickCase{10, 17, 2, 10, 10, 10}));

struct LabelCase {
  double seconds, resolution;
  const char* text;
};
// TEST_P cases run as suite Cases/TimeLabels, so the plain TESTs named TimeLabels below stay a
// separate suite.
class TimeLabels : public ::testing::TestWithParam<LabelCase> {};
TEST_P(TimeLabels, CarryTheDigitsTheSpacingNeeds) {
  EXPECT_EQ(time_label(GetParam().seconds, GetParam().resolution), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLabels,
    ::testing::Values(LabelCase{5046913 / 2e9, 1 / 2e9, "2.5234565 ms"},  // one sample at 2 GS/s, deep in 8 M
                      LabelCase{5046914 / 2e9, 1 / 2e9, "2.5234570 ms"}, LabelCase{0, 1 / 2e9, "0 ps"},
                      LabelCase{25e-3, 5e-3, "25 ms"}, LabelCase{64e-9, 4e-10, "64.0 ns"},
                      LabelCase{1.5e-6, 2.5e-7, "1.50 us"}, LabelCase{3.0, 1.0, "3 s"}));

// The third argument, 2 ns here, picks the unit, so zero reads "0.0 ns" where the table above has
// "0 ps" without it.
TEST(TimeLabels, AnAxisSharesTheUnitOfItsLargestTime) {
  EXPECT_EQ(time_label(0, 1 / 2e9, 4 / 2e9), "0.0 ns");
  EXPECT_EQ(time_label(1 / 2e9, 1 / 2e9, 4 / 2e9), "0.5 ns");
  EXPECT_EQ(time_label(4 / 2e9, 1 / 2e9, 4 / 2e9), "2.0 ns");
}

TEST(TimeLabels, NeighbouringTicksAtDeepZoomReadDifferently) {
  const double clock = 2.5e9;
  const AxisTicks t = round_ticks(8000000, 8000008, 9);
  for (std::size_t i = 1; i < t.samples.size(); ++i)
    EXPECT_NE(time_label(t.samples[i - 1] / clock, t.step / clock), time_label(t.samples[i] / clock, t.step / clock));
}

class ViewAtWork : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(440, 272);
    auto one = std::make_shared<std::vector<std::uint16_t>>(100000);
    for (std::size_t i = 0; i < one->size(); ++i) (*one)[i] = static_cast<std::uint16_t>(i % 4096);
    samples = one;
    view.set_clock_hz(2.0e9);
    view.show_traces("Board #1", {ViewTrace{one, {}}, ViewTrace{}});
  }
  // Inverse of the view's linear pixel-to-sample mapping.
  double x_of(double sample) const {
    const QRect a = view.plot_area();
    return a.left() + (sample - view.view_begin()) * a.width() / (view.view_end() - view.view_begin());
  }
  // Follows Qt's convention: a move names no changed button but reports left as held, and a
  // release no longer lists it.
  void mouse(QEvent::Type type, double x, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF at(x, 100);
    const bool move = type == QEvent::MouseMove;
    QMouseEvent e(type, at, view.mapToGlobal(at), move ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton), mods);
    QApplication::sendEvent(&view, &e);
  }
  // The cast selects the Qt::Key overload; a plain int would convert to char and cut off codes
  // such as Key_Home.
  void key(int k) { QTest::keyClick(&view, static_cast<Qt::Key>(k)); }
  WaveformPreview view;
  std::shared_ptr<std::vector<std::uint16_t>> samples;
};

TEST_F(ViewAtWork, AShiftDragDrawsAZoomBoxThatBecomesTheView) {
  const double a = x_of(20000), b = x_of(30000);
  mouse(QEvent::MouseButtonPress, a, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, b, Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, b, Qt::ShiftModifier);
  // At most 440 pixels cover 100000 samples, so one pixel is at least 227 samples and 300 allows
  // about one pixel of rounding.
  EXPECT_NEAR(view.view_begin(), 20000, 300);
  EXPECT_NEAR(view.view_end(), 30000, 300);
  // A box of a pixel or two is a click: the view stays.
  const double begin = view.view_begin();
  mouse(QEvent::MouseButtonPress, 200, Qt::ControlModifier);
  mouse(QEvent::MouseButtonRelease, 201, Qt::ControlModifier);
  EXPECT_EQ(view.view_begin(), begin);
}

TEST_F(ViewAtWork, TheKeysZoomPanAndShowAllWithTheFocus) {
  EXPECT_TRUE(view.focusPolicy() & Qt::TabFocus);
  key(Qt::Key_Plus);
  EXPECT_NEAR(view.view_end() - view.view_begin(), 50000, 1e-6);
  EXPECT_NEAR(view.view_begin(), 25000, 1e-6);  // about the middle
  key(Qt::Key_Right);  // an eighth of the view later
  EXPECT_NEAR(view.view_begin(), 25000 + 50000 / 8.0, 1e-6);
  key(Qt::Key_Left);
  EXPECT_NEAR(view.view_begin(), 25000, 1e-6);
  key(Qt::Key_Minus);
  EXPECT_NEAR(view.view_end() - view.view_begin(), 100000, 1e-6);
  // Halving 100000 passes below 8 at the 14th press (about 6.1), so the later presses test the
  // limit.
  for (int i = 0; i < 20; ++i) key(Qt::Key_Up);  // 2^20: down to the narrowest view
  EXPECT_LE(view.view_end() - view.view_begin(), 8.0 + 1e-9);
  key(Qt::Key_Home);
  EXPECT_EQ(view.view_begin(), 0);
  EXPECT_EQ(view.view_end(), 100000);
}

TEST_F(ViewAtWork, TheReadoutIsRefreshedAtOnceAfterADoubleClickAndTheKeys) {
  // Aiming at 42.5 keeps the pointer half a sample from either neighbour, so slight rounding
  // cannot change the number read.
  view.zoom_at(view.plot_area().left(), 1000);  // samples 0..100
  const double x = x_of(42.5);
  mouse(QEvent::MouseMove, x);
  EXPECT_TRUE(view.readout_text().startsWith("sample 42 ")) << view.readout_text().toStdString();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(x, 100), view.mapToGlobal(QPointF(x, 100)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &dbl);
  const auto all = view.readout_at(x);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(view.readout_text().startsWith(QString("sample %1 ").arg(all->sample))) << view.readout_text().toStdString();
  // No mouse event follows the key, so the text must be recomputed for the resting pointer. It
  // sits left of the middle, where zooming about the middle changes the sample: from the full
  // range, about 42500 becomes 25000 + 0.425 * 50000 = 46250.
  key(Qt::Key_Plus);
  const auto zoomed = view.readout_at(x);
  ASSERT_TRUE(zoomed.has_value());
  EXPECT_NE(zoomed->sample, all->sample);
  EXPECT_TRUE(view.readout_text().startsWith(QString("sample %1 ").arg(zoomed->sample)));
}

}  // namespace
}  // namespace orx
