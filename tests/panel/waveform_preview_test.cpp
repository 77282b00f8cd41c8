#include <gtest/gtest.h>

#include <algorithm>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <random>

#include "panel/waveform_preview.h"

namespace orx {
namespace {

// The plain reference: every column's samples gathered, then summarised.
std::vector<ColumnRange> reference(const std::vector<std::uint16_t>& s, std::size_t columns) {
  std::vector<ColumnRange> out;
  const std::size_t k = std::min(columns, s.size());
  for (std::size_t c = 0; c < k; ++c) {
    std::vector<std::uint16_t> run;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (i >= c * s.size() / k && i < (c + 1) * s.size() / k) run.push_back(s[i]);
    out.push_back({*std::min_element(run.begin(), run.end()), *std::max_element(run.begin(), run.end()),
                   run.front(), run.back()});
  }
  return out;
}

struct Shape {
  std::size_t samples, columns;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.samples << "_in_" << s.columns; }
class Decimation : public ::testing::TestWithParam<Shape> {};

TEST_P(Decimation, MatchesThePlainReference) {
  std::mt19937 rng(GetParam().samples * 31 + GetParam().columns);
  std::vector<std::uint16_t> s(GetParam().samples);
  for (auto& v : s) v = static_cast<std::uint16_t>(rng() % 4096);
  EXPECT_EQ(decimate_min_max(s, GetParam().columns), reference(s, GetParam().columns));
}

INSTANTIATE_TEST_SUITE_P(Cases, Decimation,
                         ::testing::Values(Shape{0, 10}, Shape{5, 0}, Shape{1, 1}, Shape{7, 3}, Shape{10, 10},
                                           Shape{3, 10}, Shape{1000, 7}, Shape{4097, 360}, Shape{128, 127}));

TEST(Decimation, EverySampleCountsOnceAndRunsAreEven) {
  // A spike in each sample position shows up in exactly one column.
  const std::size_t n = 1001, k = 37;
  for (std::size_t at : {std::size_t{0}, std::size_t{27}, std::size_t{500}, n - 1}) {
    std::vector<std::uint16_t> s(n, 100);
    s[at] = 4000;
    const auto cols = decimate_min_max(s, k);
    ASSERT_EQ(cols.size(), k);
    EXPECT_EQ(std::count_if(cols.begin(), cols.end(), [](const ColumnRange& r) { return r.max == 4000; }), 1)
        << at;
  }
  EXPECT_EQ(decimate_min_max(std::vector<std::uint16_t>{5, 9, 1, 7}, 2),
            (std::vector<ColumnRange>{{5, 9, 5, 9}, {1, 7, 1, 7}}));
}

TEST(Decimation, MaskKeepsThePlayedBits) {
  const std::vector<std::uint16_t> s{4096, 4095, 0xFFFF};
  EXPECT_EQ(decimate_min_max(s, 3, 0x0FFF),
            (std::vector<ColumnRange>{{0, 0, 0, 0}, {4095, 4095, 4095, 4095}, {4095, 4095, 4095, 4095}}));
}

TEST(Decimation, SixteenMillionSamplesIntoPixelColumns) {
  std::vector<std::uint16_t> s(16775168);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>(i % 4096);
  const auto cols = decimate_min_max(s, 328);
  ASSERT_EQ(cols.size(), 328u);
  for (const auto& c : cols) {
    EXPECT_EQ(c.min, 0);
    EXPECT_EQ(c.max, 4095);
  }
  EXPECT_EQ(cols.front().first, 0);
  EXPECT_EQ(cols.back().last, (s.size() - 1) % 4096);
}

TEST(Preview, ShowsACopyOfTheSamplesInPixelColumns) {
  WaveformPreview p;
  p.resize(378, 272);
  std::vector<std::uint16_t> s(1 << 20, 2047);
  s[12345] = 4095;
  p.set_waveform(s);
  EXPECT_EQ(p.sample_count(), s.size());
  EXPECT_EQ(p.columns().size(), p.column_budget());
  EXPECT_LE(p.column_budget(), 378u);
  s.assign(s.size(), 0);  // the view holds its own copy
  const std::vector<ColumnRange> cols = p.columns();
  EXPECT_EQ(std::max_element(cols.begin(), cols.end(), [](auto& a, auto& b) { return a.max < b.max; })->max, 4095);
  p.set_clock_hz(2.0e9);
  QImage img(p.size(), QImage::Format_ARGB32);
  p.render(&img);
  p.clear();
  EXPECT_EQ(p.sample_count(), 0u);
  EXPECT_TRUE(p.columns().empty());
}

// A view of 100,000 samples on two channels, 2 GS/s.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(440, 272);  // a plot area 390 pixels wide
    auto one = std::make_shared<std::vector<std::uint16_t>>(100000);
    for (std::size_t i = 0; i < one->size(); ++i) (*one)[i] = static_cast<std::uint16_t>(i % 4096);
    auto two = std::make_shared<std::vector<std::uint16_t>>(50000, 1000);
    view.set_clock_hz(2.0e9);
    ViewTrace ch1, ch2;
    ch1.samples = one;
    ch2.samples = two;
    ch2.segment_starts = {0, 25000};
    view.show_traces("Board #1", {ch1, ch2});
    first = one;
    second = two;
  }
  double x_of(double sample) const {
    const QRect a = view.plot_area();
    return a.left() + (sample - view.view_begin()) * a.width() / (view.view_end() - view.view_begin());
  }
  void wheel(double x, int notches) {
    const QPointF at(x, 100);
    QWheelEvent e(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &e);
  }
  void mouse(QEvent::Type type, double x, Qt::MouseButtons buttons) {
    const QPointF at(x, 100);
    QMouseEvent e(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }
  WaveformPreview view;
  std::shared_ptr<std::vector<std::uint16_t>> first, second;
};

TEST_F(View, TheWheelZoomsAroundThePointer) {
  EXPECT_EQ(view.view_begin(), 0);
  EXPECT_EQ(view.view_end(), 100000);
  const double x = x_of(30000);
  wheel(x, 4);  // 1.25^4 = 2.44 times
  EXPECT_NEAR(view.view_end() - view.view_begin(), 100000 / std::pow(1.25, 4), 1);
  // The sample under the pointer stays under it.
  EXPECT_NEAR(x_of(30000), x, 1e-6);
  wheel(x, -4);
  EXPECT_NEAR(view.view_begin(), 0, 1e-6);
  EXPECT_NEAR(view.view_end(), 100000, 1e-6);
  wheel(x, -3);  // never wider than the waveform
  EXPECT_EQ(view.view_begin(), 0);
  EXPECT_EQ(view.view_end(), 100000);
}

TEST_F(View, ADragPansAndStopsAtTheEnds) {
  view.zoom_at(x_of(50000), 10);
  const double begin = view.view_begin(), span = view.view_end() - begin;
  mouse(QEvent::MouseButtonPress, 200, Qt::LeftButton);
  mouse(QEvent::MouseMove, 161, Qt::LeftButton);  // 39 pixels to the left: later samples come in
  mouse(QEvent::MouseButtonRelease, 161, Qt::NoButton);
  EXPECT_NEAR(view.view_begin(), begin + 39 * span / view.plot_area().width(), 1e-6);
  EXPECT_NEAR(view.view_end() - view.view_begin(), span, 1e-6);
  view.pan_pixels(-1e6);
  EXPECT_EQ(view.view_end(), 100000);
  view.pan_pixels(1e6);
  EXPECT_EQ(view.view_begin(), 0);
  // A move without the button only reads.
  mouse(QEvent::MouseMove, 300, Qt::NoButton);
  EXPECT_EQ(view.view_begin(), 0);
}

TEST_F(View, TheReadoutNamesSampleTimeAndBothCodes) {
  view.zoom_at(view.plot_area().left(), 1000);  // samples 0..100 across the plot
  const double x = x_of(42.5);
  const auto r = view.readout_at(x);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sample, 42u);
  EXPECT_DOUBLE_EQ(r->seconds, 42 / 2.0e9);
  EXPECT_EQ(r->codes[0], std::optional<std::uint16_t>(42));
  EXPECT_EQ(r->codes[1], std::optional<std::uint16_t>(1000));
  mouse(QEvent::MouseMove, x, Qt::NoButton);
  EXPECT_EQ(view.readout_text(), "sample 42   t = 21.0 ns   CH1 42   CH2 1000");  // half-nanosecond samples
  // Past channel 2's end only channel 1 reads.
  view.show_all();
  const auto late = view.readout_at(x_of(75000.5));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->codes[0], std::optional<std::uint16_t>(75000 % 4096));
  EXPECT_FALSE(late->codes[1].has_value());
  EXPECT_FALSE(view.readout_at(view.plot_area().left() - 5).has_value());
}

TEST_F(View, StepsOnceAPixelHoldsLessThanASample) {
  EXPECT_FALSE(view.drawing_steps());
  view.zoom_at(200, 100000.0 / 300);  // 300 samples over 390 pixels
  EXPECT_TRUE(view.drawing_steps());
  view.zoom_at(200, 1e9);  // as far as it goes: eight samples
  EXPECT_NEAR(view.view_end() - view.view_begin(), 8, 1e-9);
  QImage img(view.size(), QImage::Format_ARGB32);
  view.render(&img);
  // A step is a flat run: the row of sample 3's code is lit across its whole
  // period, in channel 1's own lane.
  const auto lanes = view.lanes();
  ASSERT_FALSE(lanes.empty());
  ASSERT_EQ(lanes.front().first, 0);
  const QRect a = lanes.front().second;
  const auto s = static_cast<std::size_t>(std::ceil(view.view_begin())) + 3;
  const int y = static_cast<int>(std::lround(a.bottom() - (*first)[s] * (a.height() - 1) / 4095.0));
  const int x0 = static_cast<int>(std::ceil(x_of(double(s)))) + 2, x1 = static_cast<int>(x_of(double(s + 1))) - 2;
  ASSERT_LT(x0, x1);
  int lit = 0;
  for (int x = x0; x <= x1; ++x)
    for (int dy = -1; dy <= 1; ++dy) lit += img.pixelColor(x, y + dy).green() > 150 ? 1 : 0;
  EXPECT_GE(lit, x1 - x0 + 1);
}

TEST_F(View, TheSameSamplesKeepTheZoomNewOnesShowInFull) {
  view.zoom_at(200, 50);
  const double begin = view.view_begin();
  view.show_traces("Board #1 again", {ViewTrace{first, {}}, ViewTrace{second, {0, 25000}}});
  EXPECT_EQ(view.view_begin(), begin);
  EXPECT_EQ(view.title(), "Board #1 again");
  EXPECT_TRUE(view.has_trace(1));
  // Channel 2 emptied: the view shows all of what is left.
  view.show_traces("Board #1", {ViewTrace{first, {}}, ViewTrace{}});
  EXPECT_FALSE(view.has_trace(1));
  EXPECT_EQ(view.view_end(), 100000);
  view.show_traces("new", {ViewTrace{std::make_shared<std::vector<std::uint16_t>>(64, 7), {}}, ViewTrace{}});
  EXPECT_EQ(view.view_begin(), 0);
  EXPECT_EQ(view.view_end(), 64);
}

TEST(Preview, DurationText) {
  EXPECT_EQ(duration_text(128, 2.0e9), "64 ns");
  EXPECT_EQ(duration_text(16775168, 2.5e9), "6.71 ms");
  EXPECT_EQ(duration_text(0, 2.0e9), "0 s");
  EXPECT_EQ(duration_text(10, 0), "-");
  EXPECT_EQ(duration_text(3000, 2.0e9), "1.5 us");
  EXPECT_EQ(rate_text(2.0e9), "2 GS/s");
  EXPECT_EQ(rate_text(250e6), "250 MS/s");
  EXPECT_EQ(rate_text(2.5e9), "2.5 GS/s");
}

// Two channels never hide each other: each has a lane of its own, its label
// above its trace; a long file name gives way, the state never does.
TEST_F(View, TwoChannelsGetLanesOfTheirOwnAndTheirStateStaysWhole) {
  const QString long_name = QString("a_waveform_file_with_a_very_long_name_").repeated(3) + "end.txt";
  ViewTrace a{first, {}, "CH1", long_name, "(100000 samples)"};
  ViewTrace b{second, {0, 25000}, "CH2", "table", "(2 segments, 50000 samples)"};
  view.set_state_line("Board #1  at 2 GS/s  (powered down)");
  view.show_traces("Board #1 with both", {a, b});
  const auto lanes = view.lanes();
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(lanes[0].first, 0);
  EXPECT_EQ(lanes[1].first, 1);
  EXPECT_FALSE(lanes[0].second.intersects(lanes[1].second));
  EXPECT_LE(lanes[0].second.bottom(), lanes[1].second.top());
  const QString label = view.lane_label(0);
  EXPECT_TRUE(label.startsWith("CH1: a_wave")) << label.toStdString();
  EXPECT_TRUE(label.endsWith(" (100000 samples)")) << label.toStdString();
  EXPECT_TRUE(label.contains(QChar(0x2026))) << label.toStdString();  // the name, shortened
  EXPECT_EQ(view.lane_label(1), "CH2: table (2 segments, 50000 samples)");
  // The pixels: channel 2's colour only in its own lane, channel 1's only in its own.
  QImage img(view.size(), QImage::Format_ARGB32);
  view.render(&img);
  const auto count = [&](const QRect& r, QColor c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == c;
    return n;
  };
  const QColor ch1(90, 220, 120), ch2(255, 200, 60);
  EXPECT_GT(count(lanes[0].second, ch1), 100);
  EXPECT_EQ(count(lanes[0].second, ch2), 0);
  EXPECT_GT(count(lanes[1].second, ch2), 100);
  EXPECT_EQ(count(lanes[1].second, ch1), 0);
}

// On an 11-line card the view shows the codes it plays: bit 11 is dropped.
TEST_F(View, ElevenLinesShowTheCodesTheCardPlays) {
  view.set_code_bits(11);
  EXPECT_EQ(view.columns(0).front().min, 0);
  std::uint16_t most = 0;
  for (const ColumnRange& c : view.columns(0)) most = std::max(most, c.max);
  EXPECT_EQ(most, 2047);
  view.set_code_bits(12);
  most = 0;
  for (const ColumnRange& c : view.columns(0)) most = std::max(most, c.max);
  EXPECT_EQ(most, 4095);
}

}  // namespace
}  // namespace orx
