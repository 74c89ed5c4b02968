/*
 * Builds the server's fixed-size version window and its tray icon, and keeps a weak global pointer
 * to the current application object. The window fills in its version labels each time it is shown.
 * Closing it, Exit in the tray menu and, in standalone mode, Ok all end in the terminate request,
 * which decides whether the program ends.
 */
#include "server/com/TrayForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenu>
#include <QStyle>

#include "server/com/ServerVersions.h"
#include "server/com/WFApplicationCom.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {
namespace {

// QPointer empties itself when the object is destroyed, so ApplicationCom returns nullptr rather
// than a dangling pointer.
QPointer<TWFApplicationCom> g_applicationCom;

// The publisher's name forms registry paths: never translated.
const QString kPublisher = QStringLiteral("Tessdal Lexfors");

}  // namespace

TWFApplicationCom* TMainForm::ApplicationCom() { return g_applicationCom.data(); }
void TMainForm::SetApplicationCom(TWFApplicationCom* object) { g_applicationCom = object; }
void TMainForm::ClearApplicationCom(TWFApplicationCom* object) {
  // It clears only when the leaving object is the current one, so the end of an older object does
  // not unset a newer one.
  if (g_applicationCom == object) g_applicationCom = nullptr;
}

void TMainForm::InitSettings() {
  TJovCommonSettings::Init(kPublisher);
  UseCommonSettingsScrambleTable();
}

TMainForm::TMainForm(bool automationMode, std::function<QString()> engineVersion,
                     std::function<void()> requestTerminate)
    : automationMode_(automationMode),
      engineVersion_(std::move(engineVersion)),
      requestTerminate_(std::move(requestTerminate)) {
  setWindowTitle(ResStr("SMainFormCaption", "Workflow server") + ' ' + ServerVersionText());
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  auto* layout = new QGridLayout(this);
  auto* label2 = new QLabel(ResStr("SLabel2", "Server for the workflow application."), this);
  label2->setWordWrap(true);
  versionLabel_ = new QLabel(this);
  version2Label_ = new QLabel(this);
  okButton_ = new QPushButton(ResStr("SOkButton", "Ok"), this);
  // Plain text keeps the version strings from being read as rich-text markup.
  for (QLabel* l : {label2, versionLabel_, version2Label_}) l->setTextFormat(Qt::PlainText);
  layout->addWidget(label2, 0, 0, 1, 3);
  layout->addWidget(new QLabel(ResStr("SLabel1", "Brumkor.dll:"), this), 1, 0);
  layout->addWidget(versionLabel_, 1, 1);
  layout->addWidget(new QLabel(ResStr("SLabel3", "Quillon.exe:"), this), 2, 0);
  layout->addWidget(version2Label_, 2, 1);
  layout->addWidget(okButton_, 2, 2);
  setFixedSize(480, 94);
  connect(okButton_, &QPushButton::clicked, this, &TMainForm::OkButtonClick);

  // The menu is created without a parent widget, so the unique_ptr owns it.
  popupMenu_ = std::make_unique<QMenu>();
  connect(popupMenu_->addAction(ResStr("SAboutworkflowserver1", "About workflow server")),
          &QAction::triggered, this, &TMainForm::Aboutworkflowserver1Click);
  connect(popupMenu_->addAction(ResStr("SExit1", "Exit")), &QAction::triggered, this, &TMainForm::Exit1Click);
  trayIcon_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
  trayIcon_->setToolTip(ResStr("STrayHint", "Workflow server"));
  // The menu opens on the right button only; a click on the icon does nothing.
  trayIcon_->setContextMenu(popupMenu_.get());
  // The icon is visible only in automation mode; a standalone server has just its window.
  trayIcon_->setVisible(automationMode_);
}

TMainForm::~TMainForm() = default;

void TMainForm::showEvent(QShowEvent* event) {
  // The labels are read at each show rather than once; without a callback the engine label stays
  // empty.
  versionLabel_->setText(engineVersion_ ? engineVersion_() : QString());
  version2Label_->setText(ServerVersionTextLong());
  QWidget::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The application decides, and ends the program when it may.
  event->ignore();
  // Without a terminate callback, closing the window does nothing at all.
  if (requestTerminate_) requestTerminate_();
}

void TMainForm::OkButtonClick() {
  // A bus-started server keeps running hidden behind its tray icon; a standalone one goes through
  // closeEvent to the terminate request.
  if (automationMode_)
    hide();
  else
    close();
}

void TMainForm::Aboutworkflowserver1Click() {
  // raise brings a window that is already visible to the front.
  show();
  raise();
}

void TMainForm::Exit1Click() {
  if (requestTerminate_) requestTerminate_();
}

}  // namespace jov
