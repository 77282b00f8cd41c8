// The window for daily work: what the Target takes, what the chosen CLK/n
// gives, one error box at a time, the keyboard's ways in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <thread>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/orx_error.h"
#include "panel/clock_target.h"
#include "panel/file_dialog_folder.h"
#include "panel/file_drop.h"
#include "panel/keyboard_access.h"
#include "panel/waveform_preview.h"
#include "tests/panel/sim_cards.h"
#include "tests/panel/sim_window_fixture.h"

namespace orx::test {
namespace {

// One row of the table below: a text as typed into the Target and the rate it must give. A rate of
// 0 stands for refusal, so no row can expect a real clock of 0 Hz.
struct TargetCase {
  const char* text;
  double hz;  // 0: refused
};

class ClockTargetText : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ClockTargetText, TakesPlainNumbersSeparatorsAndSiUnits) {
  const TargetCase c = GetParam();
  // One body serves both outcomes. The typed text is printed on failure, since the generated test
  // names carry only an index.
  if (c.hz > 0)
    EXPECT_DOUBLE_EQ(clock_target_hz(c.text), c.hz) << c.text;
  else
    EXPECT_THROW(clock_target_hz(c.text), ConvertError) << c.text;
}

// Separators go before the prefix counts: "1,000 MHz" is 1000 times 1e6, so 1e9. Case and outer
// spaces do not matter, and the "Hz" may be left off. A comma that does not set off three digits,
// a doubled prefix, a unit without a number and a prefix beyond G are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTargetText,
    ::testing::Values(TargetCase{"2.000e9", 2e9}, TargetCase{"2,000,000,000", 2e9}, TargetCase{"1.5 GHz", 1.5e9},
                      TargetCase{"1.5G", 1.5e9}, TargetCase{"250M", 250e6}, TargetCase{"250 MHz", 250e6},
                      TargetCase{" 250 mhz ", 250e6}, TargetCase{"500k", 500e3}, TargetCase{"25e6 Hz", 25e6},
                      TargetCase{"1,000 MHz", 1e9}, TargetCase{"2,5e9", 0}, TargetCase{"1.5 GGHz", 0},
                      TargetCase{"GHz", 0}, TargetCase{"fast", 0}, TargetCase{"", 0}, TargetCase{"1.5 T", 0}));

TEST(ClockTargetMessages, NameTheFieldItsRangeAndAnExample) {
  // Turns either outcome into a string to compare. A text wrongly accepted then shows up as
  // "taken" beside the expected message, and the other checks still run.
  const auto message = [](const char* text) {
    try {
      clock_target_hz(text);
    } catch (const ConvertError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  // The comma's example is the typed text with a point, not a tenth of it.
  EXPECT_EQ(message("2,5e9"),
            "Clock target \"2,5e9\" not used: a comma may only separate thousands (2,000,000,000); write decimals "
            "with a point (2.5e9).");
  EXPECT_EQ(message("0,5 GHz"),
            "Clock target \"0,5 GHz\" not used: a comma may only separate thousands (2,000,000,000); write "
            "decimals with a point (0.5 GHz).");
  EXPECT_EQ(message("x"), "Clock target \"x\" is an invalid float: Target takes the rate in Hz from 25 MHz to 5 GHz, "
                          "such as 2.0e9, 2,000,000,000, 1.5 GHz or 250M.");
  // Two commas cannot both become the decimal point, since "1.2.3" is no number, so there is no
  // example to offer.
  EXPECT_EQ(decimal_point_example("1,2,3"), "");
}

TEST(OutputFrequency, IsTheClockTimesCyclesOverSamples) {
  // 2e9 * 4 / 128 = 62.5e6. The arguments are clock, samples, cycles, in that order.
  EXPECT_EQ(output_frequency_text(2e9, 128, 4), "Output 62.5 MHz");
  EXPECT_EQ(output_frequency_text(2e9, 48, 2), "Output 83.333 MHz");  // 48 samples hold 2 cycles of CLK/32
  // The exact value is 390.625 kHz. Five significant digits are kept, and the tie goes to the even
  // digit, hence 390.62 and not 390.63.
  EXPECT_EQ(output_frequency_text(25e6, 1024, 16), "Output 390.62 kHz");
  EXPECT_EQ(output_frequency_text(2.5e9, 128, 64), "Output 1.25 GHz");
  // Without a clock there is no frequency to state, so a dash stands in for the number.
  EXPECT_EQ(output_frequency_text(0, 128, 4), "Output -");
}

// Both helpers look their label up and read it at each call, so a check sees the text as the last
// action left it.
class DailyWork : public SimWindow {
 protected:
  QString status() { return child<QLabel>("Status_Label")->text(); }
  QString output() { return child<QLabel>("Output_Frequency_Label")->text(); }
};

TEST_F(DailyWork, EnterInTargetAppliesItAsSetCustomDoes) {
  make_form();
  auto* target = child<QLineEdit>("Clock_Rate_Target_Edit");
  target->setText("250 MHz");
  // The key goes to the edit itself and no button is clicked, so the new rate on the card can only
  // come from Return.
  QTest::keyClick(target, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(sim_card(*sim, 0).dac_rate_hz, 250e6);
  EXPECT_EQ(child<QLineEdit>("Clock_Rate_Actual_Edit")->text(), "2.500000000E+8");
  EXPECT_EQ(status(), "Card #1 runs at 250 MS/s.");
}

TEST_F(DailyWork, TheOutputFrequencyFollowsTheChoicesAndTheClock) {
  make_form();
  EXPECT_EQ(output(), "Output 62.5 MHz");  // CLK/32 of 2 GS/s
  // The first choice plays two samples a cycle: 2 GHz / 2 = 1 GHz.
  child<QRadioButton>("Freq_WFM_RadioGroup_Item0")->setChecked(true);
  EXPECT_EQ(output(), "Output 1 GHz");
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1G");
  // The typed target counts once it is applied, by this click. The output is then 1 GHz / 2 = 500
  // MHz.
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  EXPECT_EQ(output(), "Output 500 MHz");
  child<QRadioButton>("Freq_WFM_RadioGroup_Item4")->setChecked(true);
  // At 1.05 the 128 samples would span 128 / (32 * 1.05) = 3.81 cycles, and the waveform holds a
  // whole number, 4. So the output stays at 1 GHz * 4 / 128 = 31.25 MHz, as without the divider.
  child<QCheckBox>("Freq_Div_CheckBox")->setChecked(true);  // 1.05: 128 samples hold 4 cycles still
  EXPECT_EQ(output(), "Output 31.25 MHz");
  // Changing the text alone updates the label, with no button in between. A divider that is not a
  // number gives the dash, not the last good frequency.
  child<QLineEdit>("Freq_Div_Edit")->setText("abc");
  EXPECT_EQ(output(), "Output -");
}

TEST_F(DailyWork, ANewErrorBoxReplacesTheOldAndEscClosesIt) {
  make_form();
  // Keeps what the two refusals write to stderr out of the test's own output; the captured text is
  // dropped.
  testing::internal::CaptureStderr();
  // The two refused texts differ so that the box left at the end can be told from the first: only
  // the message for "2,5e9" contains "(2.5e9)".
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("1e400x");
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  child<QLineEdit>("Clock_Rate_Target_Edit")->setText("2,5e9");
  child<QPushButton>("Set_Clock_Rate_Button")->click();
  testing::internal::GetCapturedStderr();
  // Stops here unless exactly one box is left, because the next line reads the first entry of the
  // list.
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].contains("(2.5e9)")) << errors()[0].toStdString();
  // Escape is sent to the form, not to the box, so the box must close even when the main window
  // has the keyboard.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(errors().size(), 0);
}

TEST_F(DailyWork, AltAndALetterClicksTheMainButtonsWhoseCaptionsStayAsTheyAre) {
  make_form();
  // Qt matches a window's shortcuts only while that window is active. Without these calls the
  // Alt+R further down could go unheard.
  form->activateWindow();
  QApplication::setActiveWindow(form.get());
  settle();
  // The letter and the caption are checked apart. A mnemonic written into the text as "&Make WFM"
  // would fail the caption check, so the letter has to be attached some other way.
  struct Case {
    const char* button;
    char letter;
    const char* caption;
  };
  for (const Case& c : {Case{"Make_WFM_BitBtn", 'M', "Make WFM"}, Case{"Load_WFM_File_BitBtn", 'L', "Load File"},
                        Case{"RUN_BitBtn", 'R', "RUN"}, Case{"Trigger_BitBtn", 'S', "Soft Trigger"},
                        Case{"Download_SEGS_BitBtn", 'D', "Download Segments"}}) {
    auto* b = child<QPushButton>(c.button);
    EXPECT_EQ(mnemonic_of(b), QChar(c.letter)) << c.button;
    EXPECT_EQ(b->text(), c.caption);
  }
  // The shortcut reaches the button on the tab shown, not its twin on the hidden one.
  const auto starts = sim_card(*sim, 0).run_starts;
  // Were both RUN buttons to answer to Alt+R, Qt would call the shortcut ambiguous and click
  // neither. The count of starts also shows that one key press starts the card once, not twice.
  QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "STOP");
  EXPECT_EQ(sim_card(*sim, 0).run_starts, starts + 1);
  // Plants a text, so that the empty status line below proves it was cleared and not merely never
  // written.
  child<QLabel>("Status_Label")->setText("old news");
  QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(child<QPushButton>("RUN_BitBtn")->text(), "RUN");
  EXPECT_EQ(status(), "");  // a new action starts on a clean status line
}

TEST_F(DailyWork, TabRunsThroughTheNumberedGroupsInOrder) {
  make_form();
  // The first widget of each group, in the order Tab reaches them from the board selector.
  const QStringList firsts = {"Board_Number_ComboBox", "Clock_Rate_ComboBox", "Freq_WFM_RadioGroup_Item0",
                              "Auto_Start_RadioButton", "Load_WFM_File_BitBtn", "Close_BitBtn"};
  QStringList seen;
  QWidget* w = child<QWidget>("Board_Number_ComboBox");
  // Walks Qt's focus chain, passing over widgets that are not listed. The chain is a ring, so the
  // limit of 200 steps ends the walk if a name is never met. Names are kept in the order met,
  // which makes a wrong order fail the comparison just as a missing widget does.
  for (int i = 0; i < 200 && seen.size() < firsts.size(); ++i, w = w->nextInFocusChain())
    if (firsts.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
  EXPECT_EQ(seen, firsts);
  // Tests the Tab bit alone, so a policy that also takes focus by click or wheel passes.
  EXPECT_NE(child<QWidget>("Waveform_Preview")->focusPolicy() & Qt::TabFocus, 0);
}

}  // namespace
}  // namespace orx::test

namespace orx::test {
namespace {

// The remembered folders live in the user's settings, which outlast a test and even the program.
// They are cleared before and after each test, so that none starts in a folder left by another and
// nothing stays behind at the end.
class DailyFiles : public DailyWork {
 protected:
  void SetUp() override {
    DailyWork::SetUp();
    // The settings object is a temporary: its destructor, at the end of the statement, writes the
    // change out.
    QSettings("Velmar", "orx2500").clear();
  }
  void TearDown() override {
    QSettings("Velmar", "orx2500").clear();
    DailyWork::TearDown();
  }
  // Writes one sample a line, 0 on even lines and 4095 on odd ones, so 16 lines give 16 samples. A
  // relative name lands in the working directory. The folder must exist already, as the stream
  // does not make it.
  static void write_wave(const std::string& name, int lines) {
    std::ofstream out(name);
    for (int i = 0; i < lines; ++i) out << (i % 2 ? 4095 : 0) << "\n";
  }
  // Runs `dialog` with `during` called once it is open.
  static QString run_dialog(const std::function<QString()>& run, const std::function<void(QFileDialog&)>& during) {
    // The timer must be set before run(), which does not return until the dialog is closed; it
    // fires inside the dialog's own event loop. `during` has to end the dialog, by Return or
    // reject(), or the test would wait forever.
    QTimer::singleShot(0, [during] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) during(*d);
    });
    return run();
  }
};

TEST_F(DailyFiles, EachKindOfFileStartsInItsOwnRememberedFolderElseTheWorkingDirectory) {
  EXPECT_EQ(start_folder(FileKind::Waveform), QDir::currentPath());
  std::filesystem::create_directories("waves");
  std::filesystem::create_directories("tables");
  write_wave("waves/a.dat", 16);
  // A file's path is handed in and its folder is what comes back.
  remember_folder(FileKind::Waveform, QDir::current().absoluteFilePath("waves/a.dat"));
  // t.txt is never created: remembering needs only the path, and it is the folder that must exist
  // when it is asked for later.
  remember_folder(FileKind::SegmentTable, QDir::current().absoluteFilePath("tables/t.txt"));
  EXPECT_EQ(start_folder(FileKind::Waveform), QDir::current().absoluteFilePath("waves"));
  EXPECT_EQ(start_folder(FileKind::SegmentTable), QDir::current().absoluteFilePath("tables"));
  // Across runs: a new settings object reads what the last one wrote.
  EXPECT_EQ(QSettings("Velmar", "orx2500").value("folders/waveform_files").toString(),
            QDir::current().absoluteFilePath("waves"));
  std::filesystem::remove_all("tables");  // gone: the working directory again
  EXPECT_EQ(start_folder(FileKind::SegmentTable), QDir::currentPath());
}

TEST_F(DailyFiles, LoadFileTakesADatFileTypedUnderAllFilesAndTheCompleterListClosesWithTheDialog) {
  make_form();
  std::filesystem::create_directories("lab");
  write_wave("lab/pulse.dat", 64);
  const QString typed = QDir::current().absoluteFilePath("lab/pulse.dat");
  // Taken out of the callback so that its popup can be checked after the dialog has closed.
  QCompleter* completer = nullptr;
  QString filters_seen;
  const QString chosen = run_dialog(
      [&] { return choose_file(form->open_dialog(), FileKind::Waveform, WAVEFORM_FILE_FILTER); },
      [&](QFileDialog& d) {
        filters_seen = d.nameFilters().join("|");
        // The waveform filter lists *.txt and *.npy, so a .dat file is chosen under the filter for
        // all files.
        d.selectNameFilter(ALL_FILES_FILTER);
        // This is the object name Qt gives the name field in its own file dialog. A native system
        // dialog has no such child widget.
        auto* name = d.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        completer = name->completer();
        if (completer) completer->complete();  // its list open, as typing opens it
        // One Return, with the completer's list open, must both accept the typed path and leave no
        // list behind.
        QTest::keyClick(name, Qt::Key_Return);
      });
  EXPECT_EQ(chosen, typed);
  EXPECT_EQ(filters_seen, "Waveform files (*.txt *.npy)|All files (*)");
  ASSERT_NE(completer, nullptr);
  EXPECT_FALSE(completer->popup()->isVisible());
  EXPECT_EQ(start_folder(FileKind::Waveform), QDir::current().absoluteFilePath("lab"));
  // The next dialog starts there.
  QString started_in;
  run_dialog([&] { return choose_file(form->open_dialog(), FileKind::Waveform, WAVEFORM_FILE_FILTER); },
             [&](QFileDialog& d) {
               started_in = d.directory().absolutePath();
               d.reject();
             });
  EXPECT_EQ(started_in, QDir::current().absoluteFilePath("lab"));
  // Still two filters after two openings: each choice sets the list anew and does not add to it.
  EXPECT_EQ(form->open_dialog().nameFilters().size(), 2);
}

// Sends a drag of `path` and its drop at `at` onto `target`.
void drop_file(QWidget* target, const QString& path, QPoint at) {
  // The data may live on the stack because sendEvent() returns only after the handler has run.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // Qt delivers a drop only to a widget that accepted the drag's entry, so an ignored entry ends
  // the helper before the drop is sent.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST_F(DailyFiles, AWaveformFileDroppedOnTheSingleSegmentTabLoadsAndOnATableRowBecomesItsFile) {
  make_form();
  write_wave("drop.dat", 32);
  const QString path = QDir::current().absoluteFilePath("drop.dat");
  drop_file(child<QWidget>("Single_Segment_TabSheet"), path, QPoint(500, 300));
  EXPECT_TRUE(status().startsWith("Transfer Rate (MSPS)")) << status().toStdString();
  EXPECT_TRUE(child<WaveformPreview>("Waveform_Preview")->title().contains("drop.dat"));

  auto* table = child<QTableView>("MSEG_StringGrid");
  // visualRect() answers in viewport coordinates, which is why the drop goes to the viewport and
  // not to the table. The model counts rows from 0 and takes the row first; cell() takes the
  // column first and counts table rows from 1, so index (4, 3) is cell(3, 5).
  const QRect row5 = table->visualRect(table->model()->index(4, 3));  // table row 5
  drop_file(table->viewport(), path, row5.center());
  EXPECT_EQ(grid().cell(3, 5), path.toStdString());
  EXPECT_EQ(grid().cell(3, 6), "");  // only that row

  // Two files at once are not a drop this window takes.
  QMimeData two;
  // The same file twice is enough, as it is the number of URLs that rules the drop out.
  two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(table->viewport(), &enter);
  // An empty name is the answer for a drop that is not taken.
  EXPECT_FALSE(dropped_local_file(&two).size());
}

}  // namespace
}  // namespace orx::test

#include "panel/busy_work.h"

namespace orx::test {
namespace {

TEST(BusyWork, PaintsAndShowsProgressPastThreeTenthsOfASecondAndPassesResultsAndErrors) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  bool progress_seen = false, ticked = false;
  QTimer probe;
  // The probe ticks on the thread that owns the window. The work below sleeps on its thread, so a
  // tick proves that the work runs elsewhere and that the caller keeps handling events meanwhile.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ticked = true;  // the event loop went on
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "Busy_ProgressDialog" && w->isVisible()) progress_seen = true;
  });
  probe.start(20);
  const int got = run_keeping_window_painted(window, "Waiting", [] {
    // 700 ms leaves about 400 ms after the dialog is due, many turns of the 20 ms probe, so a slow
    // machine still catches it on screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return 42;
  });
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(progress_seen);
  // Gone with the work.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "Busy_ProgressDialog");
  // Quick work shows nothing; an error comes back to the caller.
  progress_seen = false;
  // The return type is spelled out because a lambda that only throws would deduce void. The error
  // must arrive with its own type, RangeError, although it was thrown inside the work.
  EXPECT_THROW(run_keeping_window_painted(window, "Failing", []() -> int { throw RangeError("bad"); }), RangeError);
  EXPECT_FALSE(progress_seen);
}

}  // namespace
}  // namespace orx::test
