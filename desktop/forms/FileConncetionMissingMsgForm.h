#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace jov {

// Explains that a page command needs a sibling program's file connected to the workflow and asks
// whether to go on.
class TFileConncetionMissingMsgDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TFileConncetionMissingMsgDlg(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};

// True exactly when the user chose "Yes, continue"; the close box and Escape count as No.
bool ShowFileConnectionMissing(QWidget* parent = nullptr);

// The explanation, paragraphs separated by an empty line.
QString FileConnectionMissingText();

}  // namespace jov
