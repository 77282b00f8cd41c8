#pragma once
// Keyboard access to the window. The main buttons answer Alt and a letter of
// their caption, drawn underlined; the caption texts themselves stay as they
// are (other parts of the window, and other programs, read them). Tab runs
// through the numbered groups of the Single Segment tab in their order, the
// board selector first. Esc closes the open error box (a box or dialog with
// the focus closes on Esc by itself).
#include <QChar>
#include <functional>

class QAbstractButton;
class QWidget;

namespace Ui {
class TMain_Form;
}

namespace orx {

class ErrorReport;

// Alt+`letter` clicks `button` while it is visible and enabled; `letter` is
// underlined where the caption holds it. `before_click` runs first.
void add_mnemonic(QAbstractButton* button, QChar letter, const std::function<void()>& before_click);
// The letter add_mnemonic gave `button`, or a null QChar.
QChar mnemonic_of(const QAbstractButton* button);

// Mnemonics of Make WFM, Load File, RUN, Soft Trigger and Download Segments;
// the Tab order; Esc. `action_started` runs when a person starts an action
// with the mouse or the keyboard (a click on a control, Enter in a field, a
// mnemonic).
void set_up_keyboard_access(Ui::TMain_Form& ui, QWidget& window, ErrorReport& errors,
                            std::function<void()> action_started);

}  // namespace orx
