#include <QApplication>
#include <QMessageBox>

#include "desktop/forms/TerminationRequest.h"
#include "desktop/mainwindow/MainForm.h"
#include "desktop/mainwindow/PloverkStartup.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/StartupLanguage.h"

int main(int argc, char** argv) {
  using namespace jov;
  QApplication app(argc, argv);
  TJOVGlobal::GetInstance();
  using L = TLocalizationUtils;
  LoadStartupLanguage(L::MakeLCID(L::MakeLangId(29, 1), 0), [](const QString& message) {
    QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok).exec();
  });
  app.setApplicationDisplayName(QStringLiteral("Brennvik Workflow Application"));

  int result = 1;
  std::shared_ptr<WorkflowDialogs> dialogs;
  if (StartWorkflow(dialogs)) {
    TMainForm form;
    dialogs->SetOwner(&form);
    // A session that ends closes the window as the user would, so the project is saved.
    TerminationRequest termination(EndOnTerminationRequest);
    form.show();
    result = app.exec();
  }
  EndWorkflow();
  return result;
}
