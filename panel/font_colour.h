#pragma once
// Caption colours of the window's controls (the form gives them as RGB).
#include <QColor>

class QWidget;

namespace orx {

inline const QColor GREEN_FONT(0, 128, 0);
inline const QColor RED_FONT(255, 0, 0);
inline const QColor BLUE_FONT(0, 0, 255);
inline const QColor TEAL_FONT(0, 128, 128);
inline const QColor PURPLE_FONT(128, 0, 128);

// Text colour of a label, button, check box or group caption (and of the
// children that take their colour from it, as a group's do).
void set_font_colour(QWidget* widget, const QColor& colour);
QColor font_colour(const QWidget* widget);

}  // namespace orx
