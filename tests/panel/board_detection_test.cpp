#include <gtest/gtest.h>

#include "card/card_query.h"

#include "card/card_open.h"
#include "panel/board_detection.h"
#include "panel/single_segment_column.h"
#include "tests/panel/board_fixture.h"
#include "tests/panel/panel_fixture.h"

namespace orx {
namespace {

using test::Call;

const char* ORX2500 = "Orx2500_E_SN322_M8";
const char* ORX4100 = "Orx2500_Z_Orx41B_SN0243_M16";
const char* ORX4200 = "Orx2500_Z_Orx41X2_SN369_M16";
const char* ORXEL = "Orx2500_Orxel_SN7_M8";

class Detection : public test::BoardPanel {};

TEST_F(Detection, NoCardDisablesTheListAndSaysSo) {
  record({});
  combo("Board_Number_ComboBox")->setEnabled(true);
  detect();
  EXPECT_FALSE(combo("Board_Number_ComboBox")->isEnabled());
  EXPECT_EQ(combo("Board_Number_ComboBox")->currentIndex(), 0);
  EXPECT_EQ(text_of("SN_Detail_Label"), "No SN Available");
  EXPECT_EQ(memo()->toPlainText(), "\nNO Orx2500 cards found.\n\n");
  // Only the count: no detail query, no open.
  EXPECT_TRUE(fake.calls_of(Call::Open).empty());
  EXPECT_TRUE(fake.calls_of(Call::Write).empty());
  EXPECT_EQ(fake.calls_of(Call::CreateList).size(), 1u);
}

struct ModelCase {
  const char* name;
  const char* description;
  const char* model_text;
  const char* group_caption;
  const char* board_item;
  int presets;
  bool ch2_single, ch2_file;
  double clock_hz;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class Models : public test::BoardPanel, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(Models, DetectionShapesTheWindowAndStartsTheCard) {
  const ModelCase& c = GetParam();
  simulate({c.description});
  check("CH_2_RadioButton1", false);
  child("CH_2_RadioButton1")->setEnabled(false);
  child("CH_2_RadioButton")->setEnabled(false);
  detect();
  EXPECT_EQ(text_of("Orx2500_Label"), c.model_text);
  EXPECT_EQ(text_of("Set_D2A_Clock_GroupBox"), c.group_caption);
  EXPECT_EQ(combo("Board_Number_ComboBox")->itemText(0), QString(c.board_item) + " # 1");
  EXPECT_EQ(combo("Board_Number_ComboBox")->itemText(9), QString(c.board_item) + " # 10");
  EXPECT_EQ(combo("Clock_Rate_ComboBox")->count(), c.presets);
  EXPECT_EQ(combo("Clock_Rate_ComboBox")->currentIndex(), 1);
  EXPECT_EQ(child("CH_2_RadioButton1")->isEnabled(), c.ch2_single);
  EXPECT_EQ(child("CH_2_RadioButton")->isEnabled(), c.ch2_file);
  EXPECT_EQ(sim_at(0).dac_rate_hz, c.clock_hz);
  EXPECT_TRUE(sim_at(0).powered);
  EXPECT_EQ(sim_at(0).fpga_resets, 1u);
  EXPECT_TRUE(memo_lines().contains("Orx2500 #1 Initialized Successfully."));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Models,
    ::testing::Values(
        ModelCase{"orx2500", ORX2500, "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)",
                  " 1) Set D/A Clock Rate  (25 Mhz to 2.5 GHz) ", "Orx2500", 10, true, true, 2.0e9},
        ModelCase{"orxel", ORXEL, "Orxel, 2.5 GS/sec, 11-Channel, Digital Pattern Generator (64-bit)",
                  " 1) Set D/A Clock Rate  (25 Mhz to 2.5 GHz) ", "Orx2500", 10, true, true, 2.0e9},
        ModelCase{"orx4100", ORX4100, "Orx4100, 1-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)",
                  " 1) Set D/A Clock Rate  (25 Mhz to 4.0 GHz) ", "Orx4100", 12, false, false, 3.0e9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Detection, MemoShowsListingOpenAndInitialization) {
  record({ORX2500});
  detect();
  const QStringList lines = memo_lines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(lines[1].startsWith("Orx2500 #1 Detected, S/N = ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(", Desc = Orx2500_E_SN322_M8   mSec = ")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(lines[3].startsWith("Orx2500 #1 Opened Successfully    mSec = ")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Orx2500 #1 Initialized Successfully.");
  EXPECT_TRUE(text_of("SN_Detail_Label").startsWith("Velmar S/N = Orx2500_E_SN322_M8, USB S/N = "));
}

TEST_F(Detection, ChipConfigurationProblemFollowsEachCardsOpen) {
  record({ORX2500, "Orx2500_E_SN323_M8"});
  fake.set_chip_problem(0, "USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO");
  fake.set_chip_problem(1, "USB chip of \"Orx2500_E_SN323_M8\": C8 is TRISTATE, not IOMODE");
  detect();
  const QStringList lines = memo_lines();
  const auto at = [&](const QString& text) { return lines.indexOf(text); };
  const int problem1 = at("Orx2500 #1 USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO");
  const int problem2 = at("Orx2500 #2 USB chip of \"Orx2500_E_SN323_M8\": C8 is TRISTATE, not IOMODE");
  ASSERT_GT(problem1, 0) << lines.join('|').toStdString();
  ASSERT_GT(problem2, problem1) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[problem1 - 1].startsWith("Orx2500 #1 Opened Successfully"));
  EXPECT_EQ(lines[problem2 + 1], "Orx2500 #2 Initialized Successfully.");
  EXPECT_EQ(lines.filter("USB chip of").size(), 2);  // card 1's second open adds nothing

  // The diagnostics tab's open says it too; a failed open says nothing more.
  memo()->clear();
  form->board_detection().Close_Driver_ButtonClick();
  form->board_detection().Open_Driver_ButtonClick();
  EXPECT_EQ(memo_lines().back(), "Orx2500 #1 USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO");
  form->board_detection().Open_Driver_ButtonClick();
  EXPECT_TRUE(memo_lines().back().startsWith("Orx2500 #1 Orx2500_Open failed."));
}

TEST_F(Detection, ClearBeforeCommandLeavesTheOpenLineAndWhatFollows) {
  record({ORX2500});
  check("Clear_Before_Command_CheckBox");
  detect();
  const QStringList lines = memo_lines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(lines[1].startsWith("Orx2500 #1 Opened Successfully"));
  EXPECT_EQ(lines[3], "Orx2500 #1 Initialized Successfully.");
}

struct SerialCase {
  const char* description;
  bool enabled;
};
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.description; }
class PowerDownBySerial : public test::BoardPanel, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(PowerDownBySerial, EnablesFromTheModelsFirstSerial) {
  record({GetParam().description});
  detect();
  EXPECT_EQ(child("PWR_DWN_BitBtn")->isEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerDownBySerial,
                         ::testing::Values(SerialCase{"Orx2500_E_SN178_M8", false},
                                           SerialCase{"Orx2500_E_SN179_M8", true},
                                           SerialCase{"Orx2500_Z_Orx41B_SN231_M16", false},
                                           SerialCase{"Orx2500_Z_Orx41B_SN232_M16", true}));

TEST_F(Detection, SerialThatIsNotANumberEndsDetectionAtTheBoundary) {
  record({"Orx2500_E_SNx1_M8"});
  detect();
  // The listing and the open ran; nothing was initialized.
  EXPECT_FALSE(memo_lines().contains("Orx2500 #1 Initialized Successfully."));
  EXPECT_TRUE(memo_lines().join("|").contains("Opened Successfully"));
}

TEST_F(Detection, Orx4100PresetsAndASecondDetectionDoesNotInsertAgain) {
  record({ORX4100});
  detect();
  const QStringList want{"4.000e9", "3.000e9", "2.500e9", "2.000e9", "1.000e9", "500.0e6",
                         "250.0e6", "200.0e6", "125.0e6", "100.0e6", "50.00e6", "25.00e6"};
  EXPECT_EQ(items_of("Clock_Rate_ComboBox"), want);
  EXPECT_EQ(text_of("Clock_Rate_ComboBox"), "3.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "3.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "3.000e9");
  for (const char* b : {"CH_2_RadioButton", "CH_2_RadioButton1"}) EXPECT_FALSE(child(b)->isEnabled()) << b;
  detect();
  EXPECT_EQ(items_of("Clock_Rate_ComboBox"), want);
}

// The Orx4200's caption is longer than the clock group is wide: it takes a
// second line, and the group grows and moves its contents down for it,
// instead of cutting the caption off.
TEST_F(Detection, LongClockCaptionIsReadableWhole) {
  simulate({ORX2500});
  detect();
  auto* group = child<WrappingGroupBox>("Set_D2A_Clock_GroupBox");
  EXPECT_EQ(group->title_lines(), 1);
  const QRect one_line = group->geometry();
  const int first_row = child("Clock_Rate_ComboBox")->y();

  simulate({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  group = child<WrappingGroupBox>("Set_D2A_Clock_GroupBox");
  const QString caption = group->title();
  const QFontMetrics fm = group->fontMetrics();
  ASSERT_GT(fm.horizontalAdvance(caption), group->width());  // one line would cut it
  ASSERT_GE(group->title_lines(), 2);
  // Every word is drawn: the wrapped caption needs no more lines than it has.
  const QRect room(0, 0, group->width() - 16, 1000);
  EXPECT_LE(fm.boundingRect(room, Qt::TextWordWrap, caption).height(), group->title_lines() * fm.lineSpacing());
  EXPECT_EQ(group->height(), one_line.height() + group->extra_title_height());
  EXPECT_EQ(child("Clock_Rate_ComboBox")->y(), first_row + group->extra_title_height());
  EXPECT_LT(group->geometry().bottom(), child("Create_WFM_GroupBox")->geometry().top());
  EXPECT_LT(child("Load_WFM_GroupBox")->geometry().bottom(), child("Script_CheckBox")->geometry().top());
}

TEST_F(Detection, Orx4200PairIsInitializedAtFixedClockWithControlsLocked) {
  simulate({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  EXPECT_EQ(text_of("Orx2500_Label"), "Orx4200, 2-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)");
  EXPECT_EQ(text_of("Set_D2A_Clock_GroupBox"),
            " 1) ==> MASTER CLOCK FIXED AT 4.0 GHZ;  Automatically SELECTS BRD #2 as CH2.");
  EXPECT_EQ(colour_of("Set_D2A_Clock_GroupBox"), BLUE_FONT);
  EXPECT_FALSE(combo("Board_Number_ComboBox")->isEnabled());
  EXPECT_EQ(combo("Board_Number_ComboBox")->itemText(1), "Orx4100 # 2");
  EXPECT_EQ(text_of("Clock_Rate_ComboBox"), "4.000e9");
  for (const char* c : {"Clock_Rate_ComboBox", "Clock_Rate_Target_Edit", "Clock_Rate_Actual_Edit",
                        "Set_Clock_Rate_Button"})
    EXPECT_FALSE(child(c)->isEnabled()) << c;
  EXPECT_EQ(text_of("Clock_Rate_Target_Edit"), "4.000e9");
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "4.000e9");
  for (const char* b : {"CH_2_RadioButton", "CH_2_RadioButton1"}) EXPECT_TRUE(child(b)->isEnabled()) << b;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sim_at(i).dac_rate_hz, 4.0e9) << i;
    EXPECT_EQ(sim_at(i).fpga_resets, 1u) << i;
  }
  EXPECT_TRUE(memo_lines().contains("Orx2500 #2 Initialized Successfully."));
}

TEST_F(Detection, CardFailingInitializationEndsDetection) {
  const std::vector<std::string> three{ORX2500, "Orx2500_E_SN323_M8", "Orx2500_E_SN324_M8"};
  record(three);
  detect();
  // Which driver call opens card 2 (device index 1) in a clean run...
  std::size_t n = 0, open_of_card2 = 0;
  for (const auto& c : fake.calls()) {
    if (c.call == Call::Sleep) continue;
    ++n;
    if (c.call == Call::Open && c.dev == 1 && !open_of_card2) open_of_card2 = n;
  }
  ASSERT_NE(open_of_card2, 0u);
  // ...fails in a second run, so card 2's initialization finds it not open.
  record(three);
  fake.fail_call_number(fake.driver_call_count() + open_of_card2, 3);
  detect();
  const QStringList lines = memo_lines();
  EXPECT_TRUE(lines.contains("Orx2500 #1 Initialized Successfully."));
  EXPECT_EQ(lines.back(), "Orx2500 #2 Failed to initialize. Status = 200");
  for (const auto& c : fake.calls()) {
    if (c.call == Call::Open) {
      EXPECT_NE(c.dev, 2u) << "card 3 was opened";
    }
  }
}

// Mixed models: the window takes card 1's shape, every card starts at its own
// model's clock.
TEST_F(Detection, EachCardStartsAtItsOwnModelsClock) {
  simulate({"Orx2500_E_SN253_M8", "Orx2500_Z_Orx41B_SN0243_M16", "Orx2500_Z_Orxel_SN0936_M8"});
  detect();
  EXPECT_EQ(text_of("Orx2500_Label"), "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)");
  EXPECT_EQ(sim_at(0).dac_rate_hz, 2.0e9);
  EXPECT_EQ(sim_at(1).dac_rate_hz, 3.0e9);  // the Orx4100's starting clock
  EXPECT_EQ(sim_at(2).dac_rate_hz, 2.0e9);  // the Orxel: its synthesizer at half of it
  EXPECT_EQ(sim_at(2).synth_output_hz, 1.0e9);
}

struct NoticeCase {
  std::vector<std::string> cards;
  const char* first;  // card 1 selected; "" for a hidden label
  const char* last;   // the last card selected
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.cards.back(); }

class CalibrationNoticeOfTheWindow : public test::BoardPanel, public ::testing::WithParamInterface<NoticeCase> {};

// The notice speaks of the selected card.
TEST_P(CalibrationNoticeOfTheWindow, SaysWhetherTheSelectedCardsFactoryValuesAreKnown) {
  qputenv("ORX_SUPPORT_EMAIL", "help@lab.example");
  record(GetParam().cards);
  detect();
  const auto expect_notice = [&](const char* text) {
    if (*text == 0) {
      EXPECT_TRUE(child("Calibration_Error_Label")->isHidden()) << text_of("Calibration_Error_Label").toStdString();
    } else {
      EXPECT_FALSE(child("Calibration_Error_Label")->isHidden());
      EXPECT_EQ(text_of("Calibration_Error_Label"), text);
    }
  };
  expect_notice(GetParam().first);
  choose("Board_Number_ComboBox", static_cast<int>(GetParam().cards.size()) - 1);
  expect_notice(GetParam().last);
  choose("Board_Number_ComboBox", 0);
  expect_notice(GetParam().first);
  qunsetenv("ORX_SUPPORT_EMAIL");
}

const char* const PLACEHOLDER_321 =
    "Default calibration on SN321: contact Velmar at \"help@lab.example\" for its factory values.";
const char* const PLACEHOLDER_322 =
    "Default calibration on SN322: contact Velmar at \"help@lab.example\" for its factory values.";
const char* const MISSING = "Calibration Missing. Download latest code or contact Velmar at \"help@lab.example\".";

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationNoticeOfTheWindow,
    ::testing::Values(NoticeCase{{"Orx2500_E_SN253_M8"}, "", ""},
                      NoticeCase{{"Orx2500_E_SN253_M8", "Orx2500_D_SN00156_M8"}, "", ""},
                      NoticeCase{{"Orx2500_E_SN322_M8"}, PLACEHOLDER_322, PLACEHOLDER_322},
                      NoticeCase{{"Orx2500_E_SN253_M8", "Orx2500_E_SN321_M8"}, "", PLACEHOLDER_321},
                      NoticeCase{{"Orx2500_E_SN999_M8", "Orx2500_E_SN322_M8"}, MISSING, PLACEHOLDER_322},
                      NoticeCase{{"Orx2500_E_SN322_M8", "Orx2500_E_SN999_M8"}, PLACEHOLDER_322, MISSING}));

// The label is one line of fixed width at the foot of the window: its text
// must fit whole, the address at its end above all.
TEST_F(Detection, TheCalibrationNoticeFitsItsLabel) {
  qputenv("ORX_SUPPORT_EMAIL", DEFAULT_SUPPORT_EMAIL);
  for (const char* card : {"Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_E_SN999_M8"}) {  // placeholder, missing
    record({card});
    detect();
    const auto* label = child<QLabel>("Calibration_Error_Label");
    ASSERT_FALSE(label->isHidden()) << card;
    EXPECT_TRUE(label->text().contains("\"" + QString(DEFAULT_SUPPORT_EMAIL) + "\"")) << card;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->text().toStdString();
  }
  qunsetenv("ORX_SUPPORT_EMAIL");
}

TEST_F(Detection, CalibrationMissingShowsTheLabelWithTheSupportAddress) {
  qputenv("ORX_SUPPORT_EMAIL", "help@lab.example");
  record({"Orx2500_E_SN999_M8"});
  EXPECT_TRUE(child("Calibration_Error_Label")->isHidden());
  detect();
  qunsetenv("ORX_SUPPORT_EMAIL");
  ASSERT_TRUE(lib().card(1).record.Calibration.Calibration_Missing);
  EXPECT_FALSE(child("Calibration_Error_Label")->isHidden());
  EXPECT_EQ(text_of("Calibration_Error_Label"),
            "Calibration Missing. Download latest code or contact Velmar at \"help@lab.example\".");
}

TEST(SupportEmail, DefaultsWhenNothingIsSet) {
  qunsetenv("ORX_SUPPORT_EMAIL");
  EXPECT_FALSE(support_email().isEmpty());
  qputenv("ORX_SUPPORT_EMAIL", "x@y.example");
  EXPECT_EQ(support_email(), "x@y.example");
  qunsetenv("ORX_SUPPORT_EMAIL");
}

TEST_F(Detection, DebugMarkerSettingIsAppliedToEveryCard) {
  simulate({ORX2500, "Orx2500_E_SN323_M8"});
  child<QCheckBox>("Debug_MKR2_CheckBox")->blockSignals(true);
  check("Debug_MKR2_CheckBox");
  child<QCheckBox>("Debug_MKR2_CheckBox")->blockSignals(false);
  detect();
  EXPECT_TRUE(sim_at(0).debug_mkr2);
  EXPECT_TRUE(sim_at(1).debug_mkr2);
}

TEST_F(Detection, StartUpRunsDetection) {
  simulate({ORX2500});
  form->show();
  for (int i = 0; i < 1000 && form->mode() == TMain_Form::Mode::Starting; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(form->mode(), TMain_Form::Mode::Window);
  EXPECT_TRUE(memo_lines().contains("Orx2500 #1 Initialized Successfully."));
  EXPECT_EQ(sim_at(0).dac_rate_hz, 2.0e9);
  form->hide();
}

// ---- card detail lines ----

TEST(CardDetail, LinesExactly) {
  FT_Device_Info_Node d{};
  d.Flags = 3;
  d.Type = 8;
  d.ID = 0x04036014;
  d.LocId = 0x2131;
  std::snprintf(d.SerialNumber, sizeof d.SerialNumber, "FT5X2K0A");
  std::snprintf(d.Description, sizeof d.Description, "Orx2500_E_SN322_M8");
  d.ftHandle = 0x1A2;
  EXPECT_EQ(card_detail_lines(3, d),
            (QStringList{"Orx2500 #3", "-------------------", "Flags        = 3", "  USB Port   = OPEN",
                         "  USB Speed  = HIGH", "DeviceType   = FT232", "ID           = 67330068",
                         "LocID        = 8497", "SerialNumber = FT5X2K0A", "Description  = Orx2500_E_SN322_M8",
                         "DeviceHandle = $01A2"}));
}

struct HandleCase {
  std::uint64_t handle;
  const char* text;
};
class DetailHandle : public ::testing::TestWithParam<HandleCase> {};
TEST_P(DetailHandle, LowThirtyTwoBitsUpperCaseAtLeastFourDigits) {
  FT_Device_Info_Node d{};
  d.ftHandle = static_cast<FtHandle>(GetParam().handle);
  EXPECT_EQ(card_detail_lines(1, d).back(), QString("DeviceHandle = $") + GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, DetailHandle,
                         ::testing::Values(HandleCase{0x1A2, "01A2"}, HandleCase{0, "0000"},
                                           HandleCase{0xABCDE, "ABCDE"}, HandleCase{0x7F12345678ABull, "345678AB"}));

TEST(CardDetail, TypeFiveHasNoDeviceTypeLineAndClosedFullSpeed) {
  FT_Device_Info_Node d{};
  d.Type = 5;
  const QStringList lines = card_detail_lines(1, d);
  EXPECT_EQ(lines.size(), 10);
  EXPECT_FALSE(lines.join("|").contains("DeviceType"));
  EXPECT_EQ(lines[3], "  USB Port   = CLOSED");
  EXPECT_EQ(lines[4], "  USB Speed  = FULL");
  for (int i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].indexOf('='), 13) << lines[i].toStdString();
}

// ---- the USB_Diag commands ----

TEST_F(Detection, CardDetailCommandWithoutCards) {
  record({});
  memo()->clear();
  form->board_detection().List_Card_Detail_ButtonClick();
  EXPECT_EQ(memo()->toPlainText(), "\nNO Orx2500 CARDS FOUND.\n");
}

TEST_F(Detection, CardListingSkipsNothingAndTimesTheCount) {
  record({ORX2500, "USB Serial Converter", "Orx2500_E_SN323_M8"});
  memo()->clear();
  form->board_detection().List_Cards_ButtonClick();
  const QStringList lines = memo_lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].startsWith("Orx2500 #2 Detected, S/N = "));
  EXPECT_TRUE(lines[2].contains(", Desc = Orx2500_E_SN323_M8   mSec = "));
  EXPECT_EQ(form->board_detection().CurrentCardDescription, "Orx2500_E_SN323_M8");
}

TEST_F(Detection, OpenAndCloseReportStatus) {
  record({ORX2500});
  memo()->clear();
  form->board_detection().Close_Driver_ButtonClick();  // never opened: the library's close reports it
  form->board_detection().Open_Driver_ButtonClick();
  form->board_detection().Close_Driver_ButtonClick();
  const QStringList lines = memo_lines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_TRUE(lines[3].startsWith("Orx2500 #1 Opened Successfully    mSec = "));
  EXPECT_TRUE(lines[5].startsWith("Orx2500 #1 Closed Successfully  mSec = "));
  fake.fail_every(Call::Open, 3);
  form->board_detection().Open_Driver_ButtonClick();
  EXPECT_TRUE(memo_lines().back().startsWith("Orx2500 #1 Orx2500_Open failed. Status = 3  mSec = "))
      << memo_lines().back().toStdString();
}

TEST_F(Detection, SerialNumberButton) {
  record({"Orx2500_E_SN322_M8"});
  click("Orx_SerNum_Button");
  EXPECT_EQ(text_of("Orx_SerNum_Label"), "322");
}

// ---- board selection and the channel buttons ----

TEST_F(Detection, SwitchingBoardsSwapsRunTriggerLoopAndTrigTime) {
  simulate({ORX2500, "Orx2500_E_SN323_M8"});
  detect();
  // Board 1 shows: timed trigger, loop "5", trig time "500", playing.
  check("Timed_Trigger_RadioButton");
  combo("Loop_Count_ComboBox")->setCurrentIndex(5);
  combo("Trig_Time_ComboBox")->setCurrentIndex(2);
  form->clock_run().RUN_BitBtnClick();
  ASSERT_EQ(text_of("RUN_BitBtn"), "STOP");

  choose("Board_Number_ComboBox", 1);
  EXPECT_EQ(form->board_detection().LastBoard, 2);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_EQ(colour_of("RUN_BitBtn"), GREEN_FONT);
  EXPECT_TRUE(child<QRadioButton>("Ext_Trigger_RadioButton")->isChecked());
  EXPECT_EQ(combo("Loop_Count_ComboBox")->currentIndex(), 0);
  EXPECT_EQ(combo("Trig_Time_ComboBox")->currentIndex(), 0);
  EXPECT_EQ(form->board_detection().CurrentCardDescription, "Orx2500_E_SN323_M8");

  choose("Board_Number_ComboBox", 0);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_EQ(colour_of("RUN_BitBtn"), RED_FONT);
  EXPECT_TRUE(child<QRadioButton>("Timed_Trigger_RadioButton")->isChecked());
  EXPECT_EQ(combo("Loop_Count_ComboBox")->currentIndex(), 5);  // restored after the mode's own change
  EXPECT_EQ(combo("Trig_Time_ComboBox")->currentIndex(), 2);
  EXPECT_EQ(form->board_detection().Board_State[1].TrigMode, 0);
}

TEST_F(Detection, BoardThreeSwapsNoSavedStateButShowsItsOwnRunState) {
  simulate({ORX2500, "Orx2500_E_SN323_M8", "Orx2500_E_SN324_M8"});
  detect();
  choose("Board_Number_ComboBox", 0);  // LastBoard 0 -> 1
  ASSERT_EQ(form->board_detection().LastBoard, 1);
  check("Timed_Trigger_RadioButton");
  form->clock_run().RUN_BitBtnClick();
  choose("Board_Number_ComboBox", 2);
  EXPECT_EQ(form->board_detection().CurrentCardDescription, "Orx2500_E_SN324_M8");
  EXPECT_EQ(form->board_detection().LastBoard, 1);
  EXPECT_TRUE(child<QRadioButton>("Timed_Trigger_RadioButton")->isChecked());
  // Board 3 does not play: RUN says so, although board 1 still plays.
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  EXPECT_TRUE(lib().view(1).running);
  EXPECT_FALSE(lib().view(3).running);
  // RUN starts board 3; board 1 keeps playing.
  form->clock_run().RUN_BitBtnClick();
  EXPECT_TRUE(lib().view(3).running);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  choose("Board_Number_ComboBox", 0);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_TRUE(lib().view(1).running);
}

TEST_F(Detection, UnreadableBoardSaysNoBoardFound) {
  record({ORX2500});
  detect();
  combo("Board_Number_ComboBox")->setCurrentIndex(4);  // card 5 is not attached
  form->board_detection().Board_Number_ComboBoxChange();
  EXPECT_EQ(text_of("SN_Detail_Label"), "No Board Found.");
}

TEST_F(Detection, Orx4200ChannelTwoButtonSelectsBoardTwo) {
  simulate({ORX4200, "Orx2500_Z_Orx41X2_SN370_M16"});
  detect();
  choose("Board_Number_ComboBox", 0);
  form->clock_run().RUN_BitBtnClick();  // board 1 playing
  check("CH_2_RadioButton1");
  EXPECT_EQ(combo("Board_Number_ComboBox")->currentIndex(), 1);
  EXPECT_EQ(form->board_detection().LastBoard, 2);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
  // Every channel pair shows board 2 now, so CH_1 of any pair selects board 1.
  for (const char* b : {"CH_2_RadioButton", "CH2_RadioButton"})
    EXPECT_TRUE(child<QRadioButton>(b)->isChecked()) << b;
  check("CH_1_RadioButton");
  EXPECT_EQ(combo("Board_Number_ComboBox")->currentIndex(), 0);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_TRUE(child<QRadioButton>("CH_1_RadioButton1")->isChecked());
}

TEST_F(Detection, ChannelButtonsDoNothingWithoutAPair) {
  simulate({ORX2500, "Orx2500_E_SN323_M8"});
  detect();
  check("CH_2_RadioButton1");
  EXPECT_EQ(combo("Board_Number_ComboBox")->currentIndex(), 0);
  EXPECT_EQ(form->board_detection().LastBoard, 0);
}

}  // namespace
}  // namespace orx
