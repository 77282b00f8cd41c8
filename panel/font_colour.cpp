#include "panel/font_colour.h"

#include <QPalette>
#include <QWidget>

namespace orx {

void set_font_colour(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  // Labels and group captions draw with WindowText, buttons with ButtonText;
  // a disabled control keeps the style's grey.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, colour);
    p.setColor(group, QPalette::ButtonText, colour);
  }
  widget->setPalette(p);
}

QColor font_colour(const QWidget* widget) { return widget->palette().color(QPalette::Active, QPalette::WindowText); }

}  // namespace orx
