#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace jov {

// Asks before an automatic update check. Ends with Yes, No or Cancel (Esc, the close box).
class TCheckUpdateQuestionDlg : public QDialog {
  Q_OBJECT

 public:
  enum Result { Cancel = 0, Yes = 1, No = 2 };

  explicit TCheckUpdateQuestionDlg(QWidget* parent = nullptr);

  bool AskAgain = true;
  QString Title;

  QLabel* QuestionLabel;
  QPushButton* YesButton;
  QPushButton* NoButton;
  QCheckBox* DontAskCheck;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace jov
