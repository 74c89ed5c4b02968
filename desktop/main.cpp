#include <QApplication>
#include <QMessageBox>

#include "desktop/forms/WorkflowDialogs.h"
#include "desktop/mainwindow/MainForm.h"
#include "desktop/workflow/WorkflowManager.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/StartupLanguage.h"
#include "shared/storage/JOVCrypt.h"

int main(int argc, char** argv) {
  using namespace jov;
  QApplication app(argc, argv);
  TJOVGlobal::GetInstance();
  using L = TLocalizationUtils;
  LoadStartupLanguage(L::MakeLCID(L::MakeLangId(29, 1), 0), [](const QString& message) {
    QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok).exec();
  });
  app.setApplicationDisplayName(QStringLiteral("Brennvik Workflow Application"));
  // The same storage settings as the server, so that project files read here as it wrote them.
  TJovCommonSettings::Init(kPublisherName);
  UseCommonSettingsScrambleTable();

  TWorkflowManager::Init(QStringLiteral("BVPloverk"));
  int result = 1;
  try {
    if (TWorkflowManager::GetInstance().IsWorkflowAvailable(true)) {
      auto dialogs = std::make_shared<WorkflowDialogs>();
      TWorkflowManager::GetInstance().SetDialogs(dialogs);
      TMainForm form;
      dialogs->SetOwner(&form);
      form.show();
      result = app.exec();
    }
  } catch (const std::exception& e) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(e.what()));
  }
  // Its bus connection and events go before the application object.
  TWorkflowManager::Finalize();
  return result;
}
