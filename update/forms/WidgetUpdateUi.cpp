#include "update/forms/WidgetUpdateUi.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include "shared/framework/MessageTexts.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/ResourceStrings.h"
#include "update/common/UpdateSettings.h"
#include "update/download/HttpDownload.h"
#include "update/forms/CheckUpdateQuestionDlg.h"
#include "update/forms/UpdateForm.h"

namespace jov {

void WidgetUpdateUi::ShowPlainMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  // Item names and a server's error texts are shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

TJOVAskResult WidgetUpdateUi::AskCheckQuestion(const QString& title, bool& dontAskAgain) {
  TCheckUpdateQuestionDlg dialog(QApplication::activeWindow());
  dialog.Title = title;
  const int result = dialog.exec();
  dontAskAgain = !dialog.AskAgain;
  return result == TCheckUpdateQuestionDlg::Yes  ? TJOVAskResult::Yes
         : result == TCheckUpdateQuestionDlg::No ? TJOVAskResult::No
                                                 : TJOVAskResult::Cancel;
}

bool WidgetUpdateUi::RunUpdateForm() {
  TUpdateForm form(QApplication::activeWindow());
  form.HeaderLabel->setText(form.HeaderLabel->text() + u' ' + TJovUpdateSettings::GetInstance().Title);
  if (form.CheckFailed) return false;
  return form.exec() != QDialog::Rejected;
}

std::unique_ptr<QObject> WidgetUpdateUi::ShowCheckProgress(TJovHttp& http) {
  auto dialog = std::make_unique<QProgressDialog>(
      ResStr("SUpdateChecking", "Fetching information about available service packages..."),
      ResStr("SCancelButton", "Cancel"), 0, 0, QApplication::activeWindow());
  dialog->setWindowTitle(ResStr("SUpdateCaption", "Update"));
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setMinimumDuration(0);
  QObject::connect(dialog.get(), &QProgressDialog::canceled, dialog.get(), [&http] { http.Cancel(); });
  dialog->show();
  return dialog;
}

void WidgetUpdateUi::EndProgramForUpdater() {
  // Each window closes as when its user closes it: the main window saves and closes its project and
  // gives up its lock before the updater replaces the files.
  if (!ProgramEnd::CloseAllWindows()) {
    // The user kept a window (a project that could not be saved): the program goes on.
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kUpdateWaitsForProgramEnd,
                          msg::UpdateWaitsForProgramEnd());
    return;
  }
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace jov
