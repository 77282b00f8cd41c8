#include <gtest/gtest.h>

#include "panel/waveform_preview.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

class Controls : public test::BoardPanel {
 protected:
  void SetUp() override { record({}); }
  QWidget* parent_of(const char* name) const { return child(name)->parentWidget(); }
};

struct Caption {
  const char* name;
  const char* text;
  const char* parent;  // the tab page or group holding it
};
void PrintTo(const Caption& c, std::ostream* os) { *os << c.name; }
class Captions : public Controls, public ::testing::WithParamInterface<Caption> {};

TEST_P(Captions, TextAndPlaceAsTheFormGivesThem) {
  EXPECT_EQ(text_of(GetParam().name), GetParam().text);
  EXPECT_EQ(parent_of(GetParam().name)->objectName(), GetParam().parent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Captions,
    ::testing::Values(
        Caption{"Set_D2A_Clock_GroupBox", " 1) Set D/A Clock Rate  (25 Mhz to 2.5 GHz) ", "Single_Segment_TabSheet"},
        Caption{"Set_Clock_Rate_Button", "Set Custom", "Set_D2A_Clock_GroupBox"},
        Caption{"Clock_Rate_Target_Edit", "2.000e9", "Set_D2A_Clock_GroupBox"},
        Caption{"Clock_Rate_Actual_Edit", "2.000e9", "Set_D2A_Clock_GroupBox"},
        Caption{"Preset_Label", "Preset", "Set_D2A_Clock_GroupBox"},
        Caption{"Custom_Label", "Custom", "Set_D2A_Clock_GroupBox"},
        Caption{"Target_Label", "Target", "Set_D2A_Clock_GroupBox"},
        Caption{"Actual_Label", "Actual", "Set_D2A_Clock_GroupBox"},
        Caption{"RUN_BitBtn", "RUN", "Single_Segment_TabSheet"},
        Caption{"Set_Trig_Mode_GroupBox", " 3) Set Trigger Mode (then load WFM again)", "Single_Segment_TabSheet"},
        Caption{"Auto_Start_RadioButton", "Auto-Start", "Set_Trig_Mode_GroupBox"},
        Caption{"Ext_Trigger_RadioButton", "External Trig", "Set_Trig_Mode_GroupBox"},
        Caption{"Timed_Trigger_RadioButton", "Timed Trigger", "Set_Trig_Mode_GroupBox"},
        Caption{"Loop_Count_Label", "Loop Count:", "Set_Trig_Mode_GroupBox"},
        Caption{"Trig_Time_Label", "Trig Time (ms):", "Set_Trig_Mode_GroupBox"},
        Caption{"ExtClkSel_GroupBox", "Ext. Clock Select (if change reload waveforms)", "Single_Segment_TabSheet"},
        Caption{"Ext_10MHz_Clock_RadioButton", "Ext 10MHz Ref Clock", "ExtClkSel_GroupBox"},
        Caption{"Int_50MHz_Clock_RadioButton", "Int 50MHz Ref Clock", "ExtClkSel_GroupBox"},
        Caption{"Trigger_BitBtn", "Soft Trigger", "Single_Segment_TabSheet"},
        Caption{"RZ_CheckBox", "RZ", "Single_Segment_TabSheet"},
        Caption{"PWR_DWN_BitBtn", "PWR_DWN", "Single_Segment_TabSheet"},
        Caption{"Create_WFM_GroupBox", " 2) Create WaveForm (or load from file below) ", "Single_Segment_TabSheet"},
        Caption{"Debug_MKR2_CheckBox", "Debug_MKR2", "Create_WFM_GroupBox"},
        Caption{"Make_WFM_BitBtn", "Make WFM", "Create_WFM_GroupBox"},
        Caption{"Freq_WFM_RadioGroup", "Target Frequency", "Create_WFM_GroupBox"},
        Caption{"Type_WFM_RadioGroup", "Type", "Create_WFM_GroupBox"},
        Caption{"Memory_Size_Label", "Memory Size:", "Create_WFM_GroupBox"},
        Caption{"Memomry_Size_ComboBox", "128", "Create_WFM_GroupBox"},
        Caption{"Freq_Div_CheckBox", "Freq_Div", "Create_WFM_GroupBox"},
        Caption{"Freq_Div_Edit", "1.05", "Create_WFM_GroupBox"},
        Caption{"CH_1_RadioButton1", "CH_1", "Create_WFM_GroupBox"},
        Caption{"CH_2_RadioButton1", "CH_2", "Create_WFM_GroupBox"},
        Caption{"Load_WFM_GroupBox", " 4) Load WaveForm From File (after changes)", "Single_Segment_TabSheet"},
        Caption{"Load_WFM_File_BitBtn", "Load File", "Load_WFM_GroupBox"},
        Caption{"CH_1_RadioButton", "CH_1", "Load_WFM_GroupBox"},
        Caption{"CH_2_RadioButton", "CH_2", "Load_WFM_GroupBox"},
        Caption{"Beg_Pad_Value_Label", "Beg Value:", "Load_WFM_GroupBox"},
        Caption{"End_Pad_Value_Label", "End Value:", "Load_WFM_GroupBox"},
        Caption{"Beg_Pad_Value_ComboBox", "2047", "Load_WFM_GroupBox"},
        Caption{"End_Pad_Value_ComboBox", "2047", "Load_WFM_GroupBox"},
        Caption{"List_Cards_Button", "List_Cards", "USB_Diag_TabSheet"},
        Caption{"List_Card_Detail_Button", "List_Card_Detail", "USB_Diag_TabSheet"},
        Caption{"Open_Driver_Button", "Open_Driver", "USB_Diag_TabSheet"},
        Caption{"Close_Driver_Button", "Close_Driver", "USB_Diag_TabSheet"},
        Caption{"Clear_Before_Command_CheckBox", "Clear_Before_Command", "USB_Diag_TabSheet"},
        Caption{"Reset_Board_BitBtn", "Reset", "Debug_TabSheet"},
        Caption{"Orx_SerNum_Button", "Orx_SerNum", "Debug_TabSheet"},
        Caption{"CH1_Win_Adj_ComboBox", "0", "Debug_TabSheet"},
        Caption{"CH2_Win_Adj_ComboBox", "0", "Debug_TabSheet"},
        Caption{"Place_MRK2_ComboBox", "0", "Debug_TabSheet"},
        Caption{"SN_Detail_Label", "No SN Available", "Form_Foot"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Items {
  const char* name;
  std::vector<const char*> items;
  int selected;
};
void PrintTo(const Items& c, std::ostream* os) { *os << c.name; }
class Lists : public Controls, public ::testing::WithParamInterface<Items> {};

TEST_P(Lists, ItemsAndSelection) {
  QStringList want;
  for (const char* i : GetParam().items) want << i;
  EXPECT_EQ(items_of(GetParam().name), want);
  EXPECT_EQ(combo(GetParam().name)->currentIndex(), GetParam().selected);
  EXPECT_FALSE(combo(GetParam().name)->isEditable());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lists,
    ::testing::Values(
        Items{"Clock_Rate_ComboBox",
              {"2.500e9", "2.000e9", "1.000e9", "500.0e6", "250.0e6", "200.0e6", "125.0e6", "100.0e6", "50.00e6",
               "25.00e6"},
              1},
        Items{"Loop_Count_ComboBox", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "16", "32", "64", "128"}, 0},
        Items{"Trig_Time_ComboBox", {"10", "100", "500"}, 0},
        Items{"Memomry_Size_ComboBox",
              {"48", "64", "80", "96", "128", "512", "1,024", "2,048", "8,192", "32,768", "131,072", "524,288",
               "1,048,576", "2,096,128", "4,193,280", "8,386,560", "16,775,168"},
              4},
        Items{"Beg_Pad_Value_ComboBox", {"0", "2047", "4095"}, 1},
        Items{"End_Pad_Value_ComboBox", {"0", "2047", "4095"}, 1},
        Items{"CH1_Win_Adj_ComboBox", {"0", "1", "2", "3"}, 0},
        Items{"CH2_Win_Adj_ComboBox", {"0", "1", "2", "3"}, 0},
        Items{"Place_MRK2_ComboBox", {"-3", "-2", "-1", "0", "1", "2", "3", "4", "5", "6", "7"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controls, StartColoursAndStates) {
  EXPECT_EQ(colour_of("RUN_BitBtn"), GREEN_FONT);
  EXPECT_TRUE(child<QPushButton>("RUN_BitBtn")->font().bold());
  EXPECT_EQ(colour_of("RZ_CheckBox"), GREEN_FONT);
  EXPECT_TRUE(child<QCheckBox>("RZ_CheckBox")->font().bold());
  EXPECT_EQ(colour_of("PWR_DWN_BitBtn"), PURPLE_FONT);
  EXPECT_FALSE(child("PWR_DWN_BitBtn")->isEnabled());
  EXPECT_EQ(colour_of("Preset_Label"), BLUE_FONT);
  EXPECT_EQ(colour_of("Custom_Label"), TEAL_FONT);
  EXPECT_EQ(colour_of("Target_Label"), BLUE_FONT);
  EXPECT_EQ(colour_of("Actual_Label"), BLUE_FONT);
  EXPECT_TRUE(child<QLineEdit>("Clock_Rate_Actual_Edit")->isReadOnly());
  EXPECT_TRUE(child("Trig_Time_ComboBox")->isEnabled());
  EXPECT_TRUE(child<QRadioButton>("Auto_Start_RadioButton")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("Int_50MHz_Clock_RadioButton")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("Freq_WFM_RadioGroup_Item4")->isChecked());
  EXPECT_EQ(text_of("Freq_WFM_RadioGroup_Item4"), "CLK/32");
  EXPECT_TRUE(child<QRadioButton>("Type_WFM_RadioGroup_Item0")->isChecked());
  EXPECT_EQ(text_of("Type_WFM_RadioGroup_Item3"), "Saw");
  EXPECT_FALSE(child<QCheckBox>("Freq_Div_CheckBox")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("Debug_MKR2_CheckBox")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("RZ_CheckBox")->isChecked());
  EXPECT_TRUE(child("Calibration_Error_Label")->isHidden());
  EXPECT_FALSE(form->clock_run().Timer1->isActive());
  EXPECT_EQ(form->clock_run().Timer1->objectName(), "Timer1");
  EXPECT_EQ(form->clock_run().Timer1->interval(), 10);
  EXPECT_NE(child<WaveformPreview>("Waveform_Preview"), nullptr);
  EXPECT_EQ(parent_of("Waveform_Preview")->objectName(), "Single_Segment_TabSheet");
}

TEST_F(Controls, EachRadioSetIsExclusiveOnItsOwn) {
  check("CH_2_RadioButton1");
  check("CH_2_RadioButton");
  check("Timed_Trigger_RadioButton");
  check("Ext_10MHz_Clock_RadioButton");
  check("Freq_WFM_RadioGroup_Item0");
  check("Type_WFM_RadioGroup_Item2");
  for (const char* on : {"CH_2_RadioButton1", "CH_2_RadioButton", "Timed_Trigger_RadioButton",
                         "Ext_10MHz_Clock_RadioButton", "Freq_WFM_RadioGroup_Item0", "Type_WFM_RadioGroup_Item2"})
    EXPECT_TRUE(child<QRadioButton>(on)->isChecked()) << on;
  for (const char* off : {"CH_1_RadioButton1", "CH_1_RadioButton", "Auto_Start_RadioButton",
                          "Int_50MHz_Clock_RadioButton", "Freq_WFM_RadioGroup_Item4", "Type_WFM_RadioGroup_Item0"})
    EXPECT_FALSE(child<QRadioButton>(off)->isChecked()) << off;
}

TEST_F(Controls, ControlsFitTheirParents) {
  // Nothing is cut off by the fixed 800 x 620 window or its group boxes.
  for (QWidget* w : form->findChildren<QWidget*>()) {
    QWidget* p = w->parentWidget();
    if (!p || w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisibleTo(form.get()))
      continue;
    if (p->objectName().isEmpty() || p->objectName().startsWith("qt_")) continue;
    if (qobject_cast<QTabWidget*>(p) || p->objectName() == "PageControl1") continue;
    const QRect inside(QPoint(0, 0), p->size());
    if (p->objectName().endsWith("_TabSheet")) continue;  // pages are sized by the tab widget on show
    EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString() << " in "
                                                << p->objectName().toStdString();
  }
}

}  // namespace
}  // namespace orx
