/*
 * Draws a caption and then a two-tone etched line running from just past the caption to the right
 * edge. LineStart works out where that line begins, and paintEvent uses it to decide whether a
 * line is drawn at all. Any change of caption repaints the control.
 */
#include "update/forms/LabeledLine.h"

#include <QPainter>

namespace jov {

TLabeledLine::TLabeledLine(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
  setMinimumHeight(14);
}

void TLabeledLine::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

int TLabeledLine::LineStart() const {
  if (caption_.trimmed().isEmpty()) return 0;
  QString shown = caption_;
  while (shown.endsWith(u' ')) shown.chop(1);
  const int start = fontMetrics().horizontalAdvance(shown) + 4;
  // A control narrower than caption width + 4 gets -1, and paintEvent draws no line.
  return width() >= start ? start : -1;
}

void TLabeledLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  const int ascent = fontMetrics().ascent();
  if (isEnabled()) {
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(0, ascent, caption_);
  } else {
    // Embossed, as disabled captions are.
    painter.setPen(colours.color(QPalette::Light));
    painter.drawText(1, ascent + 1, caption_);
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawText(0, ascent, caption_);
  }
  const int start = LineStart();
  if (start < 0) return;
  // The dark line sits at half the font height, with a light one a pixel below it, which gives the
  // etched look.
  const int y = qRound(fontMetrics().height() / 2.0);
  painter.setPen(colours.color(QPalette::Dark));
  painter.drawLine(start, y, width(), y);
  painter.setPen(colours.color(QPalette::Light));
  painter.drawLine(start, y + 1, width(), y + 1);
}

}  // namespace jov
