// In API mode the window is hidden: after a command file's download the
// waveform view knows what the card holds (title, length) but builds no
// summaries; they are built when the window is shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <fstream>
#include <memory>

#include "automation/interpreter.h"
#include "card/card_library.h"
#include "panel/main_form.h"
#include "panel/waveform_preview.h"
#include "simulator/simulated_driver.h"
#include "tests/support/card_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

class HiddenView : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<sim::SimulatedDriver>(std::vector<std::string>{"Orx2500_E_SN322_M8"});
    library = test::library_on(*sim, [](std::uint32_t) {});
    form = std::make_unique<TMain_Form>(ProgramStart{"/opt/velmar/orx2500_gui", 1}, *library);
    form->show();
    for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(form->mode(), TMain_Form::Mode::Api);
    ASSERT_FALSE(form->isVisible());
  }
  void TearDown() override {
    form.reset();
    library.reset();
  }
  // Runs one command file through the program's own poll.
  void command_file(const std::string& text) {
    std::ofstream(COMMAND_FILE_NAME) << text;
    for (int i = 0; i < 200000 && std::filesystem::exists(COMMAND_FILE_NAME); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(std::filesystem::exists(COMMAND_FILE_NAME));
  }
  static void write_wave(const char* name, int lines) {
    std::ofstream out(name);
    for (int i = 0; i < lines; ++i) out << (i * 13) % 4096 << "\n";
  }
  WaveformPreview* view() const { return form->findChild<WaveformPreview*>("Waveform_Preview"); }

  test::ScratchDir scratch;
  std::unique_ptr<sim::SimulatedDriver> sim;
  std::unique_ptr<CardLibrary> library;
  std::unique_ptr<TMain_Form> form;
};

TEST_F(HiddenView, DownloadsBuildNoSummaryUntilTheWindowIsShown) {
  write_wave("one.txt", 4096);
  write_wave("two.txt", 1024);
  std::ofstream("list.txt") << "one.txt 2048 1 0\ntwo.txt 1024 1 0\n";
  command_file("Load one.txt\nCreateSegments 1 2 2 2047 2047 list.txt 0\n");
  command_file("Load two.txt\n");
  ASSERT_NE(view(), nullptr);
  // The view follows the record: channel 1 the last Load, channel 2 the sequence.
  EXPECT_EQ(view()->sample_count(), 3072u);
  EXPECT_TRUE(view()->has_trace(0));
  EXPECT_TRUE(view()->has_trace(1));
  EXPECT_TRUE(view()->title().contains("CH1: command file two.txt (1024 samples)")) << view()->title().toStdString();
  EXPECT_EQ(view()->summary_builds(), 0u) << "a hidden view builds nothing";

  // Shown: it catches up, once per channel.
  form->show();
  form->findChild<QTabWidget*>("PageControl1")->setCurrentWidget(form->findChild<QWidget*>("Single_Segment_TabSheet"));
  for (int i = 0; i < 2000 && view()->summary_builds() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(view()->summary_builds(), 2u);
  const std::vector<ColumnRange> ch1 = view()->columns(0);
  ASSERT_FALSE(ch1.empty());
  EXPECT_EQ(ch1.front().first, 0);
  EXPECT_EQ(view()->columns(1).size(), view()->column_budget());
  EXPECT_EQ(view()->summary_builds(), 2u) << "built once, read many times";
}

}  // namespace
}  // namespace orx
