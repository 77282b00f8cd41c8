#pragma once
// The window on screens of every size. The form is laid out for 800 x 620;
// on a screen whose available area is smaller (a small laptop, or a HiDPI
// scale factor: 1.5 on 1280 x 800 leaves 853 x 533), the window takes what
// there is and the form's contents scroll, while the foot of the window (the
// card's serial line, the status line and Close) stays in view below them.
// A window made larger gives the room to the tabs: the waveform view, the
// segment table and its plot, and the diagnostics memo grow with it.
class QWidget;

namespace orx {

// The form's laid-out size, and the height of its foot.
inline constexpr int FORM_WIDTH = 800;
inline constexpr int FORM_HEIGHT = 620;
inline constexpr int FORM_FOOT_HEIGHT = 50;

// Moves the form's controls into the scrolling body ("Form_Body" in
// "Form_ScrollArea") and its foot ("Form_Foot"), keeping every control's
// object name, parent-relative place inside them and size. Call once, right
// after the generated form is set up.
void make_form_fit_screens(QWidget& form);

// The window's size on a screen whose available area is `available_w` x
// `available_h`: the form's own where it fits, else as much as there is (the
// scroll bar's width `scroll_bar` added so only one bar is needed where the
// width allows).
struct FitSize {
  int width, height;
};
FitSize window_size_for(int available_w, int available_h, int scroll_bar);

// Sizes and centres the window on its screen's available area.
void fit_to_screen(QWidget& form);

}  // namespace orx
