// The diagnostics tab and the debug tab's test writes on a simulated card:
// the memo lines exactly, the register write's conversions and range errors.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>

#include "card/playback.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "panel/diagnostics_text.h"
#include "tests/panel/sim_window_fixture.h"

namespace orx {
namespace {

// Works through the real buttons and fields, so each test covers the path from the typed text to
// the simulated card and back to the memo.
class Diagnostics : public test::SimWindow {
 protected:
  void press(const char* name) { child<QPushButton>(name)->click(); }
  // Sets the register name as text, so a case can also enter a name that is not in the list.
  void type_register(const char* item, const char* value) {
    child<QComboBox>("FPGA_Regs_ComboBox")->setCurrentText(item);
    child<QLineEdit>("FPGA_Reg_Edit")->setText(value);
  }
  // Builds the whole read-out: two empty lines, then eight registers in fixed order. After
  // splitting at newlines, Cmd_Reg is therefore entry 2, End_Addr_Reg entry 4 and Ctrl_Reg entry
  // 5.
  static QString readout(const std::array<const char*, 8>& hex) {
    const char* names[] = {"Cmd_Reg        = $", "Num_Blocks_Reg = $", "End_Addr_Reg   = $",
                           "Ctrl_Reg       = $", "Last_QDR_CNT   = $", "kSEG_CODE_L    = $",
                           "kSEG_CODE_U    = $", "Error_Reg      = $"};
    QString s = "\n\n";
    for (int i = 0; i < 8; ++i) s += QString(names[i]) + hex[i] + "\n";
    return s;
  }
};

// Reading needs no card because the values come from the library's shadows, which are all zero
// before anything is written.
TEST_F(Diagnostics, ReadRegsWithoutACardShowsTheShadows) {
  attach({}, /*open=*/false);
  make_form(0);
  child<QPlainTextEdit>("Diag_Memo")->clear();
  press("Read_Regs_Button");
  EXPECT_EQ(memo(), readout({"00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
                             "00000000", "00000000"}));
}

// The memo repeats the value as it was typed, in lower case, while the read-out formats the stored
// number as eight upper-case digits.
TEST_F(Diagnostics, WriteCtrlRegThenReadItBack) {
  make_form();
  child<QPlainTextEdit>("Diag_Memo")->clear();
  EXPECT_EQ(child<QComboBox>("FPGA_Regs_ComboBox")->currentText(), "Ctrl_Reg");
  type_register("Ctrl_Reg", "1234abcd");
  press("WR_Button");
  EXPECT_EQ(memo(), "\nOrx2500 #1 Orx2500_Write_Reg Succeeded. $1234abcd\n");
  EXPECT_EQ(sim->card(0).regs()[3], 0x1234ABCDu);
  // The write must also update the shadow, since the read-out and later changes of single control
  // bits start from it.
  EXPECT_EQ(ctrl_shadow(lib().card(1)), 0x1234ABCDu);
  press("Clear_Screen_Button");
  EXPECT_EQ(memo(), "");
  press("Read_Regs_Button");
  const QStringList lines = memo().split('\n');
  ASSERT_GE(lines.size(), 7);
  EXPECT_EQ(lines[5], "Ctrl_Reg       = $1234ABCD");
  EXPECT_EQ(lines[5].indexOf('='), 15);
}

// With several cards, the read-out shows the selected card's own shadows; with
// none selected it shows card 1's.
TEST_F(Diagnostics, ReadRegsShowsTheSelectedCardsShadows) {
  attach({"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41B_SN0243_M16"});
  open_card(2);
  make_form(2);
  lib().Write_Reg(2, End_Addr_Reg, 0x2222);
  lib().Write_Reg(1, End_Addr_Reg, 0x1111);
  // Sets the run bit in the shadow of card 2 only, so the two read-outs differ in Ctrl_Reg as well
  // as in End_Addr_Reg.
  lib().Run(2, 0);
  const auto shown = [this](int card) {
    select_card(card);
    child<QPlainTextEdit>("Diag_Memo")->clear();
    press("Read_Regs_Button");
    return memo().split('\n');
  };
  const QStringList two = shown(2);
  ASSERT_GE(two.size(), 6);
  EXPECT_EQ(two[4], "End_Addr_Reg   = $00002222");
  EXPECT_EQ(two[5], "Ctrl_Reg       = $" + QString::fromStdString(hex8(ctrl_shadow(lib().card(2)))));
  EXPECT_TRUE(ctrl_shadow(lib().card(2)) & ctrl::RUN);
  const QStringList one = shown(1);
  EXPECT_EQ(one[4], "End_Addr_Reg   = $00001111");
  EXPECT_EQ(one[5], "Ctrl_Reg       = $" + QString::fromStdString(hex8(ctrl_shadow(lib().card(1)))));
  EXPECT_FALSE(ctrl_shadow(lib().card(1)) & ctrl::RUN);
  EXPECT_EQ(shown(0), one);  // no card selected: card 1's
}

// reg is the index in the card's register array, where for example 3 is Ctrl_Reg.
struct WrCase {
  const char* item;
  const char* typed;
  int reg;               // -1: nothing written
  std::uint32_t value;
  const char* memo;      // memo after the command
  const char* error;     // part of the error shown, "" for none
};

void PrintTo(const WrCase& c, std::ostream* os) { test::print_case_name(std::string(c.item) + "_" + c.typed, os); }

class RegisterWrite : public Diagnostics, public ::testing::WithParamInterface<WrCase> {};

// The whole register array is compared with a copy taken beforehand, changed only at reg, so a
// write that lands in the wrong register fails the case.
TEST_P(RegisterWrite, ConvertsTheTypedHexOrStops) {
  const WrCase& c = GetParam();
  make_form();
  child<QPlainTextEdit>("Diag_Memo")->clear();
  const auto regs_before = sim->card(0).regs();
  type_register(c.item, c.typed);
  press("WR_Button");
  EXPECT_EQ(memo(), c.memo);
  auto regs = regs_before;
  // With -1 the copy stays as it was, so the comparison then demands that nothing was written.
  if (c.reg >= 0) regs[c.reg] = c.value;
  EXPECT_EQ(sim->card(0).regs(), regs);
  if (*c.error) {
    ASSERT_EQ(errors().size(), 1);
    EXPECT_NE(errors()[0].indexOf(c.error), -1) << errors()[0].toStdString();
  } else {
    EXPECT_TRUE(errors().isEmpty());
  }
}

// 7FFFFFFF is the largest value accepted. 80000000 still converts but fails the range check, while
// 100000000 needs more than 32 bits and fails the conversion. These leave a lone newline in the
// memo, added before the text is converted; the unknown name Ctrl fails earlier and leaves
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterWrite,
    ::testing::Values(
        WrCase{"Ctrl_Reg", "1f", 3, 0x1F, "\nOrx2500 #1 Orx2500_Write_Reg Succeeded. $1f\n", ""},
        WrCase{"Cmd_Reg", "7FFFFFFF", 0, 0x7FFFFFFF, "\nOrx2500 #1 Orx2500_Write_Reg Succeeded. $7FFFFFFF\n", ""},
        WrCase{"End_Addr_Reg", "00000000", 2, 0, "\nOrx2500 #1 Orx2500_Write_Reg Succeeded. $00000000\n", ""},
        WrCase{"Ctrl_Reg", "80000000", -1, 0, "\n", "Range check error"},
        WrCase{"Ctrl_Reg", "FFFFFFFF", -1, 0, "\n", "Range check error"},
        WrCase{"Ctrl_Reg", "XYZ", -1, 0, "\n", "\"$XYZ\" is an invalid integer"},
        WrCase{"Ctrl_Reg", "100000000", -1, 0, "\n", "is an invalid integer"},
        WrCase{"Ctrl_Reg", "", -1, 0, "\n", "is an invalid integer"},
        // The list's text edited into something that is no item: no register, nothing added.
        WrCase{"Ctrl", "1", -1, 0, "", "Range check error"}));

// The queue status shows no status number when it fails: it adds only the empty line that ends the
// expected text.
TEST_F(Diagnostics, CardThatIsNotOpenReportsStatus200) {
  attach({"Orx2500_E_SN322_M8"}, /*open=*/false);
  make_form();
  child<QPlainTextEdit>("Diag_Memo")->clear();
  type_register("Ctrl_Reg", "1");
  press("WR_Button");
  press("Reset_FPGA_Button");
  press("FIFO_Status_Button");
  EXPECT_EQ(memo(), "\nOrx2500_Write Failed. Status = 200\n\nOrx2500_Reset_FPGA Failed. Status = 200\n\n");
}

TEST_F(Diagnostics, ResetAndQueueStatusOnAnOpenIdleCard) {
  make_form();
  child<QPlainTextEdit>("Diag_Memo")->clear();
  // The card has already been reset while being opened, so the test compares with this count and
  // not with zero.
  const auto resets = sim->card(0).fpga_resets();
  press("Reset_FPGA_Button");
  press("FIFO_Status_Button");
  EXPECT_EQ(memo(),
            "\nOrx2500 #1 Reset_FPGA Succeeded.\n"
            "\nOrx2500 #1 FIFO Status:\n  RxBytes: $00000000\n  TxBytes: $00000000\n");
  EXPECT_EQ(sim->card(0).fpga_resets(), resets + 1);
}

// The old line must be gone, and the clearing has to come before the command, or its own result
// would be lost too.
TEST_F(Diagnostics, ClearBeforeCommandClearsFirst) {
  make_form();
  child<QCheckBox>("Clear_Before_Command_CheckBox")->setChecked(true);
  form->context().add_memo_line("old");
  press("Reset_FPGA_Button");
  EXPECT_EQ(memo(), "\nOrx2500 #1 Reset_FPGA Succeeded.\n");
}

// The three command buttons still clear the memo when no card is selected, but they add nothing
// and send nothing, even though card 1 is open.
TEST_F(Diagnostics, WithoutASelectedCardOnlyReadRegsAndClearDoAnything) {
  make_form(0);
  child<QCheckBox>("Clear_Before_Command_CheckBox")->setChecked(true);
  sim->card(0);  // card 1 is open, but not selected
  for (const char* b : {"Reset_FPGA_Button", "WR_Button", "FIFO_Status_Button"}) {
    form->context().add_memo_line("old");
    press(b);
    EXPECT_EQ(memo(), "") << b;  // cleared, nothing added
  }
  press("Write_SegCode_BitBtn");
  press("Write_QDR_BitBtn");
  EXPECT_TRUE(sim->card(0).raw_segment_codes().empty());
  EXPECT_TRUE(sim->card(0).banks()[0].empty());
  press("Read_Regs_Button");
  // Ten newlines are the two leading ones plus one for each of the eight registers, so the
  // read-out is complete.
  EXPECT_EQ(memo().count('\n'), 10);
}

// Entry n of the pattern is n times 0x111 for the segment codes and n times 0x1111 for the samples
// in the first bank. Neither button writes to the memo.
TEST_F(Diagnostics, TestWritesSendTheFixedPatterns) {
  make_form();
  child<QPlainTextEdit>("Diag_Memo")->clear();
  press("Write_SegCode_BitBtn");
  EXPECT_EQ(sim->card(0).raw_segment_codes(), (std::vector<std::uint64_t>{0, 0x111, 0x222, 0x333, 0x444}));
  press("Write_QDR_BitBtn");
  EXPECT_EQ(sim->card(0).banks()[0], (std::vector<std::uint16_t>{0, 0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(memo(), "");
}

TEST_F(Diagnostics, TestMSegmentsSendsFourSinesToCardOne) {
  make_form();
  auto* loops = child<QComboBox>("Loop_Count_ComboBox");
  // Looks the entry up by its text, so the test does not depend on where "0" stands in the list.
  loops->setCurrentIndex(loops->findText("0"));
  press("Test_MSegments_BitBtn");
  const auto codes = sim->card(0).segment_codes();
  // Stops the test if the count is wrong, because the checks below index into the vector.
  ASSERT_EQ(codes.size(), 8u);  // two pads, four segments, end pad, one unfilled
  EXPECT_TRUE(codes[2].wait_trig);  // the second segment waits for a trigger
  EXPECT_EQ(codes[5].next_loops, 65535u);  // Loop Count "0": endless
  EXPECT_TRUE(errors().isEmpty());
}

// The dialog is shown without waiting for an answer. A modal exec() would keep press() from
// returning, and the checks below would never run.
TEST_F(Diagnostics, PrinterDialogOpensWithoutStoppingTheEventLoop) {
  make_form();
  press("Printer_Dialog_Test_Button");  // returns: no nested event loop
  // The printer set-up (page) dialog, not a print dialog inviting a print.
  EXPECT_EQ(form->findChild<QPrintDialog*>(), nullptr);
  auto* dialog = form->findChild<QPageSetupDialog*>("PrinterSetupDialog1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  // Rejecting it must close the window again, so that no open dialog is left behind.
  dialog->reject();
  EXPECT_FALSE(dialog->isVisible());
}

// Leading zeros do not count towards the size, so ten digits are fine if the value fits. 80000000
// fits 32 bits but exceeds 7FFFFFFF and is a RangeError; 1FFFFFFFF does not fit and is a
// ConvertError, as are a sign and a leading space.
TEST(DiagnosticsText, RegisterValueConversion) {
  EXPECT_EQ(typed_register_value("1f"), 0x1Fu);
  EXPECT_EQ(typed_register_value("007FFFFFFF"), 0x7FFFFFFFu);
  EXPECT_THROW(typed_register_value("0080000000"), RangeError);
  EXPECT_THROW(typed_register_value("1FFFFFFFF"), ConvertError);
  EXPECT_THROW(typed_register_value("-1"), ConvertError);
  EXPECT_THROW(typed_register_value(" 1"), ConvertError);
}

// Bands 1 to 44 stand for multiples of 100 MHz, so 25 gives 2.500e9. The values 46 and -1 both
// give 4.000e9, while 0 and 45 give no text at all, which a caller has to handle.
TEST(DiagnosticsText, BandTargets) {
  const std::pair<long, const char*> cases[] = {{1, "1.000e8"}, {9, "9.000e8"}, {10, "1.000e9"},
                                                {25, "2.500e9"}, {43, "4.300e9"}, {44, "4.400e9"},
                                                {46, "4.000e9"}, {-1, "4.000e9"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(cal_band_target_text(n), text) << n;
  EXPECT_EQ(cal_band_target_text(0), std::nullopt);
  EXPECT_EQ(cal_band_target_text(45), std::nullopt);
}

}  // namespace
}  // namespace orx
