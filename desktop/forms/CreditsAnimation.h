#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace jov {

// The about box's credits: each line fades in from white through grey to black and out again
// over eighteen ticks, then the next line takes its place; after the last line the first comes
// back. Kept apart from the dialog so its states can be checked without a timer.
class CreditsAnimation {
 public:
  // The label starts with the first line.
  explicit CreditsAnimation(QStringList lines) : lines_(std::move(lines)), text_(lines_.value(0)) {}

  struct State {
    QColor color;
    QString text;
  };

  // The label's colour and text after one more tick; the text changes only at the white tick.
  State Tick();
  bool IsEmpty() const { return lines_.isEmpty(); }
  const QString& Text() const { return text_; }

 private:
  QStringList lines_;
  int phase_ = 0;
  int line_ = 0;
  QString text_;
};

}  // namespace jov
