// Implements the further commands of desktop/mainwindow/MainForm.h: the dialogs over the current
// project, the updates and the about box.
#include "desktop/mainwindow/MainForm.h"

#include <QAction>

#include "desktop/browser/WFPrintPreviewForm.h"
#include "desktop/documents/ProjectDocumentsOverview.h"
#include "desktop/forms/AboutForm.h"
#include "desktop/forms/ReportedAction.h"
#include "desktop/forms/WfModifyYearsForm.h"
#include "desktop/forms/WorkflowInfoForm.h"

namespace jov {

// One helper wires all six actions: each triggered signal calls the given member through
// RunReported. Both this and the member pointer are captured by value, so the connection keeps
// working after this function returns.
void TMainForm::ConnectCommands() {
  const auto command = [this](QAction* action, void (TMainForm::*work)()) {
    connect(action, &QAction::triggered, this,
            [this, work] { RunReported([this, work] { (this->*work)(); }); });
  };
  command(PrintAction, &TMainForm::Print);
  command(SetCurrentPeriodAction, &TMainForm::SetCurrentPeriod);
  command(ProjectOverviewAction, &TMainForm::ProjectOverview);
  command(OverviewExternalDocAction, &TMainForm::OverviewExternalDocuments);
  command(UpdateAction, &TMainForm::CheckForUpdates);
  command(AboutAction, &TMainForm::About);
}

// The preview is built from the current project on the server, not from the page the window shows.
void TMainForm::Print() { TPrintPreviewForm::Execute(ProjectId, QStringLiteral("PrintOut")); }

void TMainForm::SetCurrentPeriod() {
  // A failed save raises and ends the command before the years are touched.
  SaveProject();
  QString period;
  // The year is picked only after the save has run. When SelectActiveYear returns false, neither
  // the server's current year nor StartDate and EndDate change.
  if (!SelectActiveYear(UserDataFileName, ProjectId, period, this)) return;
  // The server is told first, with Notify set. The window's own dates are then derived from the
  // same period text, so both follow one choice.
  TWorkflowManager::GetInstance().SetCurrentYear(ProjectId, period, /*Notify=*/true);
  TWorkflowManager::PeriodToDates(period, StartDate, EndDate);
}

void TMainForm::ProjectOverview() {
  // A project without a file name gets one through SaveProject, so the overview has a file to
  // show.
  if (UserDataFileName.isEmpty()) SaveProject();
  bool disconnected = false;
  ShowWorkflowInfo(ProjectId, UserDataFileName, QString(), disconnected, /*showTop=*/false, this);
}

void TMainForm::OverviewExternalDocuments() { ShowProjectDocumentsOverview(ProjectId, this); }

void TMainForm::CheckForUpdates() {
  TWorkflowManager::GetInstance().CheckForWorkflowUpdate(/*PreserveSettings=*/false, /*Manual=*/true);
}

// The server's version is asked for before the box opens. A call that raises ends the command
// there, inside RunReported, and no box appears.
void TMainForm::About() { TAboutDlgForm::Execute(TWorkflowManager::GetInstance().GetServerVersion(), this); }

}  // namespace jov
