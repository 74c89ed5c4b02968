#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;

namespace jov {

class TWFApplicationCom;

// The server's only window: the engine's and the program's versions, and the tray icon whose
// menu shows the window or ends the server.
class TMainForm : public QWidget {
  Q_OBJECT
 public:
  // What the form did on creation, done by start-up before any client is served: the common
  // settings exist from here on.
  static void InitSettings();

  // automationMode: started by the bus; the window starts hidden and the tray icon is shown.
  // requestTerminate: asks the application to end (it may ask the user first).
  // engineVersion: the engine's version text, shown each time the window is shown.
  TMainForm(bool automationMode, std::function<QString()> engineVersion,
            std::function<void()> requestTerminate);
  ~TMainForm() override;

  // The most recently initialised live application object (not owned).
  static TWFApplicationCom* ApplicationCom();
  static void SetApplicationCom(TWFApplicationCom* object);
  static void ClearApplicationCom(TWFApplicationCom* object);

  QLabel* VersionLabel() const { return versionLabel_; }
  QLabel* Version2Label() const { return version2Label_; }
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  QMenu* PopupMenu() const { return popupMenu_.get(); }

  void OkButtonClick();
  void Aboutworkflowserver1Click();
  void Exit1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool automationMode_;
  std::function<QString()> engineVersion_;
  std::function<void()> requestTerminate_;
  QLabel* versionLabel_;
  QLabel* version2Label_;
  QPushButton* okButton_;
  std::unique_ptr<QMenu> popupMenu_;
  QSystemTrayIcon* trayIcon_;
};

}  // namespace jov
