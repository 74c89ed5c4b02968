#pragma once

#include <QString>
#include <QWidget>

namespace jov {

// A caption followed by an etched horizontal line, heading a group of controls.
class TLabeledLine : public QWidget {
  Q_OBJECT

 public:
  explicit TLabeledLine(const QString& caption = QString(), QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QSize sizeHint() const override { return {105, 14}; }
  // Where the line starts: 0 for an empty caption, caption width + 4, or -1 when the control is too
  // narrow for any line.
  int LineStart() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

}  // namespace jov
