#include "panel/keyboard_access.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QTabBar>

#include "panel/error_report.h"
#include "ui_main_form.h"

namespace orx {

namespace {

const char* const MNEMONIC = "orx_mnemonic";

// Draws a button's caption with its mnemonic letter underlined, the caption
// text itself having no '&'.
class MnemonicStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_PushButtonLabel && widget) {
      const QChar letter = widget->property(MNEMONIC).toChar();
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && !letter.isNull()) {
        QStyleOptionButton copy = *button;
        copy.text.replace("&", "&&");
        const int at = copy.text.indexOf(letter, 0, Qt::CaseInsensitive);
        if (at >= 0) copy.text.insert(at, '&');
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Shown at all times, not only while Alt is held.
    if (hint == SH_UnderlineShortcut && widget && !widget->property(MNEMONIC).toChar().isNull()) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QStyle* mnemonic_style() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new MnemonicStyle;
    style->setParent(qApp);
  }
  return style;
}

// A person starting something: a press on a control of the window, Enter in
// one of its fields, Space on a button.
class ActionStartFilter : public QObject {
 public:
  ActionStartFilter(QWidget& window, std::function<void()> started)
      : QObject(&window), window_(window), started_(std::move(started)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != &window_ || !w->isEnabled()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QTabBar*>(w) || qobject_cast<QAbstractItemView*>(w->parentWidget());
      if (control) started_();
      return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((enter && qobject_cast<QLineEdit*>(w)) || (key == Qt::Key_Space && qobject_cast<QAbstractButton*>(w)))
      started_();
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> started_;
};

}  // namespace

void add_mnemonic(QAbstractButton* button, QChar letter, const std::function<void()>& before_click) {
  button->setProperty(MNEMONIC, letter);
  button->setStyle(mnemonic_style());
  const QKeySequence keys(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(letter.toUpper().unicode())));
  // A shortcut of its own: a button's setText would reset one given to the button.
  auto* shortcut = new QShortcut(keys, button);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, button, [button, before_click] {
    // The twin on the tab not shown has a hidden parent: it does not answer.
    if (!button->isVisible() || !button->isEnabled()) return;
    if (before_click) before_click();
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
  });
  if (button->toolTip().isEmpty()) button->setToolTip(QString("Alt+") + letter.toUpper());
}

QChar mnemonic_of(const QAbstractButton* button) { return button->property(MNEMONIC).toChar(); }

void set_up_keyboard_access(Ui::TMain_Form& ui, QWidget& window, ErrorReport& errors,
                            std::function<void()> action_started) {
  for (auto [button, letter] : {std::pair<QAbstractButton*, char>{ui.Make_WFM_BitBtn, 'M'},
                                {ui.Load_WFM_File_BitBtn, 'L'},
                                {ui.RUN_BitBtn, 'R'},
                                {ui.RUN_BitBtn1, 'R'},
                                {ui.Trigger_BitBtn, 'S'},
                                {ui.Trigger_BitBtn1, 'S'},
                                {ui.Download_SEGS_BitBtn, 'D'}})
    add_mnemonic(button, QChar(letter), action_started);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, &window, [&errors] { errors.close_box(); });

  qApp->installEventFilter(new ActionStartFilter(window, std::move(action_started)));

  // The board first, then the groups in their numbers' order, then Close.
  const std::initializer_list<QWidget*> single = {
      ui.Board_Number_ComboBox, ui.PageControl1,
      // 1) clock
      ui.Clock_Rate_ComboBox, ui.Clock_Rate_Target_Edit, ui.Set_Clock_Rate_Button,
      // 2) test waveform
      ui.Freq_WFM_RadioGroup_Item0, ui.Freq_WFM_RadioGroup_Item1, ui.Freq_WFM_RadioGroup_Item2,
      ui.Freq_WFM_RadioGroup_Item3, ui.Freq_WFM_RadioGroup_Item4, ui.Freq_WFM_RadioGroup_Item5,
      ui.Type_WFM_RadioGroup_Item0, ui.Type_WFM_RadioGroup_Item1, ui.Type_WFM_RadioGroup_Item2,
      ui.Type_WFM_RadioGroup_Item3, ui.Memomry_Size_ComboBox, ui.Freq_Div_CheckBox, ui.Freq_Div_Edit,
      ui.CH_1_RadioButton1, ui.CH_2_RadioButton1, ui.Debug_MKR2_CheckBox, ui.Make_WFM_BitBtn,
      // 3) trigger and run
      ui.Auto_Start_RadioButton, ui.Ext_Trigger_RadioButton, ui.Timed_Trigger_RadioButton, ui.Loop_Count_ComboBox,
      ui.Trig_Time_ComboBox, ui.RUN_BitBtn, ui.Trigger_BitBtn, ui.RZ_CheckBox, ui.PWR_DWN_BitBtn,
      ui.Ext_10MHz_Clock_RadioButton, ui.Int_50MHz_Clock_RadioButton, ui.Waveform_Preview,
      // 4) file
      ui.Load_WFM_File_BitBtn, ui.CH_1_RadioButton, ui.CH_2_RadioButton, ui.Beg_Pad_Value_ComboBox,
      ui.End_Pad_Value_ComboBox, ui.Script_CheckBox, ui.Run_Script_BitBtn,
      // the Multi-Segment tab
      ui.MSEG_StringGrid, ui.Download_SEGS_BitBtn, ui.BegVal_LabeledEdit, ui.EndVal_LabeledEdit,
      ui.Clear_Segs_BitBtn, ui.Save_Segs_BitBtn, ui.Load_Segs_BitBtn, ui.CH1_RadioButton, ui.CH2_RadioButton,
      ui.RUN_BitBtn1, ui.Trigger_BitBtn1, ui.Close_BitBtn};
  QWidget* previous = nullptr;
  for (QWidget* w : single) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

}  // namespace orx
