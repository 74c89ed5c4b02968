#pragma once

#include <QMainWindow>

#include "desktop/browser/WFHtmlViewComponent.h"
#include "desktop/forms/FindingWizardForm.h"
#include "desktop/workflow/WorkflowManager.h"
#include "shared/framework/JovDate.h"

class QAction;

namespace jov {

// The publisher's name in the settings' paths.
inline const QString kPublisherName = QStringLiteral("Tessdal Lexfors");

// The program's one main window: the current project's workflow page, the menu and the flows that
// choose, create, open, save and close the current project. It talks to the server only through
// the workflow manager.
class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The wizard, then closing the shown project and opening or creating the chosen one.
  void SelectProject(bool IsNew);
  // Names the file of a new project, then saves and lets the views reload.
  void SaveProject();
  void ProjectEvent(const QString& ProjectId, int Kind, TWorkflowManager::ProjectEventParam Param);

  // The commands that open the further dialogs over the current project (MainFormCommands.cpp).
  void Print();
  // Saves first, then lets the user pick the active financial year.
  void SetCurrentPeriod();
  // Saves a project that has no file yet first.
  void ProjectOverview();
  void OverviewExternalDocuments();
  void CheckForUpdates();
  void About();

  TWFHtmlViewComponent* WFHtmlViewComponent;
  QAction* OpenTemplateAction;
  QAction* OpenWorkflowProjectAction;
  QAction* SaveWorkflowProjectAction;
  QAction* PrintAction;
  QAction* ExitAction;
  QAction* ChangeCustomerDataAction;
  QAction* SetCurrentPeriodAction;
  QAction* ProjectOverviewAction;
  QAction* OverviewExternalDocAction;
  QAction* UpdateDataAction;
  QAction* UpdateAction;
  QAction* AboutAction;

  QString ProjectId;
  QString UserDataFileName;
  QString SSN;
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The start-up wizard; tests may answer it themselves.
  virtual bool RunWizard(FindingWizardData& data);

 private:
  // What the window showed before another project was chosen.
  struct Shown {
    QString UserDataFileName;
    QString SSN;
    TDateTime StartDate;
    TDateTime EndDate;
  };
  // After the chosen project failed to open: the project shown before, opened again from the file
  // just written, or an empty window when that fails too.
  void Reopen(const Shown& previous, const QString& signature);
  // The work of the first show, run from the event loop once the window is up.
  void FormShow();
  // Saves and closes the project; false when the user keeps the window after a failed save.
  bool FormClose();
  QAction* AddAction(const QString& category, const QString& caption, const QKeySequence& shortcut);
  void ConnectCommands();

  QString designCaption_;
  bool shown_ = false;
  bool closed_ = false;
  bool selecting_ = false;
  TWorkflowManager::ProjectSubscription observer_;
};

}  // namespace jov
