#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include "desktop/browser/PageProfile.h"
#include "desktop/forms/TerminationRequest.h"
#include "desktop/mainwindow/MainForm.h"
#include "desktop/mainwindow/PloverkStartup.h"
#include "shared/framework/BusyCursorDuringCalls.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/QtLanguage.h"
#include "shared/framework/StartupLanguage.h"
#include "update/common/UpdateUi.h"
#include "update/forms/WidgetUpdateUi.h"
#include "update/install/UpdateRunFiles.h"

int main(int argc, char** argv) {
  using namespace jov;
  QApplication app(argc, argv);
  TJOVGlobal::GetInstance();
  using L = TLocalizationUtils;
  const quint32 swedish = L::MakeLCID(L::MakeLangId(29, 1), 0);
  LoadStartupLanguage(swedish, [](const QString& message) {
    QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok).exec();
  });
  const QtLanguage qtLanguage(swedish);
  // The web engine's report of its graphics set-up is for its developers, not for our users.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  AllowWebViewForRoot();
  QuietWebEngineLog();
  // No application display name: Qt would append it to the caption of every window.

  // A wait that has lasted a moment shows the busy cursor; what is typed meanwhile follows after it.
  const BusyCursorDuringCalls busyCursor;

  // The online updates show their windows as widgets of this program.
  WidgetUpdateUi updateWindows;
  const ScopedUpdateUi updateWindowsScope(updateWindows);
  // A killed update run, and an updater that has ended, leave their files in the backup folder.
  UpdateRunFiles::SweepLeftovers();

  int result = 1;
  std::shared_ptr<WorkflowDialogs> dialogs;
  if (StartWorkflow(dialogs)) {
    // Before the first web view: the engine starts kept to its pages, whichever view comes first.
    PageProfile();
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
