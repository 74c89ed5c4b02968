#pragma once

#include <QDialog>
#include <memory>

#include "desktop/forms/CreditsAnimation.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace jov {

// The about box: the program's name with the server's version, the publisher's contacts and the
// support web page, and the credits behind Ctrl+C.
class TAboutDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDlgForm(QWidget* parent = nullptr);
  ~TAboutDlgForm() override;

  // Shows the box modally with a blank and the version text after the program's title.
  static void Execute(const QString& versionText, QWidget* parent = nullptr);

  QLabel* ApplicationNameLabel;
  QLabel* WebAddressLabel;
  QLabel* ProgSEMailAddressLabel;
  QLabel* TechSEMailAddressLabel;
  QLabel* DornfeltImage;
  QLabel* QDABImage;
  QPushButton* OKButton;
  QWidget* CreditsPanel;
  QLabel* CreditsLabel;
  QTimer* CreditsTimer;

  void WebAddressLabelClick(QLabel* sender);
  void LinkMouseEnter(QLabel* sender);
  void LinkMouseLeave(QLabel* sender);
  void CreditsTimerTimer();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsBlueDialog() const;
  void SetLinkColor(QLabel* label, const QColor& color);

  CreditsAnimation credits_;
};

}  // namespace jov
