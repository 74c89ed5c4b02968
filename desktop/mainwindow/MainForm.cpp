#include "desktop/mainwindow/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/forms/ReportedAction.h"
#include "desktop/workflow/WorkflowTexts.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  designCaption_ = ResStr("SMainFormCaption", "Workflow tool");
  setWindowTitle(designCaption_);
  resize(935, 439);
  auto* central = new QWidget(this);  // owned by this window, as every child below
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 8, 8, 8);
  WFHtmlViewComponent = new TWFHtmlViewComponent(central);
  layout->addWidget(WFHtmlViewComponent);
  setCentralWidget(central);

  const QString file = QStringLiteral("File");
  const QString edit = QStringLiteral("Edit");
  const QString help = QStringLiteral("Help");
  OpenTemplateAction =
      AddAction(file, ResStr("SActionNewProject", "New project..."), QKeySequence(Qt::CTRL | Qt::Key_N));
  OpenWorkflowProjectAction =
      AddAction(file, ResStr("SActionOpenProject", "Open project..."), QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveWorkflowProjectAction =
      AddAction(file, ResStr("SActionSaveProject", "Save project"), QKeySequence(Qt::CTRL | Qt::Key_S));
  PrintAction = AddAction(file, ResStr("SActionPrint", "Print..."), {});
  ExitAction = AddAction(file, ResStr("SActionExit", "&Exit"), {});
  ChangeCustomerDataAction = AddAction(edit, ResStr("SActionCustomerData", "Customer data..."), {});
  SetCurrentPeriodAction = AddAction(edit, ResStr("SActionSetCurrentPeriod", "&Set current period..."), {});
  ProjectOverviewAction = AddAction(edit, ResStr("SActionProjectOverview", "Project overview..."), {});
  OverviewExternalDocAction =
      AddAction(edit, ResStr("SActionOverviewExternalDocs", "Overview external documents..."), {});
  UpdateDataAction = AddAction(edit, ResStr("SActionUpdateData", "Update data"), {});
  UpdateDataAction->setToolTip(
      ResStr("SActionUpdateDataHint",
             "If data is changed from another application use update to see the changes here"));
  UpdateAction = AddAction(help, ResStr("SActionUpdate", "Update..."), {});
  UpdateAction->setToolTip(ResStr("SActionUpdateHint", "Check the Internet for updates"));
  AboutAction = AddAction(help, ResStr("SActionAbout", "About"), {});

  QMenu* fileMenu = menuBar()->addMenu(ResStr("SMenuFile", "&File"));
  fileMenu->addActions({OpenTemplateAction, OpenWorkflowProjectAction, SaveWorkflowProjectAction});
  fileMenu->addSeparator();
  fileMenu->addAction(PrintAction);
  fileMenu->addSeparator();
  fileMenu->addAction(ExitAction);
  QMenu* editMenu = menuBar()->addMenu(ResStr("SMenuEdit", "&Edit"));
  editMenu->addActions(
      {ChangeCustomerDataAction, SetCurrentPeriodAction, ProjectOverviewAction, OverviewExternalDocAction});
  editMenu->addSeparator();
  editMenu->addAction(UpdateDataAction);
  QMenu* helpMenu = menuBar()->addMenu(ResStr("SMenuHelp", "&Help"));
  helpMenu->addActions({UpdateAction, AboutAction});

  connect(OpenTemplateAction, &QAction::triggered, this,
          [this] { RunReported([this] { SelectProject(true); }); });
  connect(OpenWorkflowProjectAction, &QAction::triggered, this,
          [this] { RunReported([this] { SelectProject(false); }); });
  connect(SaveWorkflowProjectAction, &QAction::triggered, this,
          [this] { RunReported([this] { SaveProject(); }); });
  connect(ExitAction, &QAction::triggered, this, &QWidget::close);
  connect(UpdateDataAction, &QAction::triggered, this,
          [this] { RunReported([this] { TWorkflowManager::GetInstance().RefreshProject(ProjectId); }); });
  connect(ChangeCustomerDataAction, &QAction::triggered, this,
          [this] { RunReported([this] { TWorkflowManager::GetInstance().EditCompanyInfo(ProjectId); }); });
  ConnectCommands();
}

TMainForm::~TMainForm() = default;

QAction* TMainForm::AddAction(const QString& category, const QString& caption, const QKeySequence& shortcut) {
  auto* action = new QAction(caption, this);  // owned by this window
  action->setProperty("category", category);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  addAction(action);
  return action;
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // From the event loop: a quit asked before the loop runs would be lost.
  QTimer::singleShot(0, this, [this] { RunReported([this] { FormShow(); }); });
}

void TMainForm::FormShow() {
  TJovCommonSettings::Init(kPublisherName);
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  setWindowTitle(designCaption_ + ' ' + manager.GetServerVersion());
  observer_ = manager.AddProjectObserver(this, &TMainForm::ProjectEvent);
  const int year = QDate::currentDate().year();
  StartDate = FromQDate(QDate(year, 1, 1));
  EndDate = FromQDate(QDate(year, 12, 31));
  // A started updater is ending the program: no wizard then.
  if (manager.CheckForWorkflowUpdate(/*PreserveSettings=*/false, /*Manual=*/false)) return;
  SelectProject(false);
}

bool TMainForm::RunWizard(FindingWizardData& data) { return TFindingWizardForm::Execute(data, this); }

void TMainForm::SelectProject(bool IsNew) {
  // The wizard's file list lets the event loop run while it scans: a second wizard must not start
  // from a menu meanwhile.
  if (selecting_) return;
  selecting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{selecting_};
  FindingWizardData data;
  data.SSN = SSN;
  data.IsNew = IsNew;
  data.StartDate = StartDate;
  data.EndDate = EndDate;
  if (!RunWizard(data)) {
    // Cancelled at start-up: the program ends; later the shown project stays.
    if (ProjectId.isEmpty()) QCoreApplication::quit();
    return;
  }
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  // What was changed since the last save lives only in the server until the project is written:
  // it is written before the project closes, and a failed save keeps it open.
  SaveProject();
  const Shown previous{UserDataFileName, SSN, StartDate, EndDate};
  manager.CloseProject(ProjectId);
  // Closed: a failure from here on must not leave the closed project's id, file or page behind,
  // nor make a refused file the window's, which a later save would then write to.
  ProjectId.clear();
  UserDataFileName.clear();
  WFHtmlViewComponent->ShowNoProject();
  try {
    SSN = data.SSN;
    StartDate = data.StartDate;
    EndDate = data.EndDate;
    if (data.IsNew) {
      ProjectId = manager.NewProject(data.FileName, TWorkflowManager::DatesToPeriod(StartDate, EndDate),
                                     data.Signature, SSN);
    } else {
      QString period;
      ProjectId = manager.OpenProject(data.FileName, data.Signature, period);
      UserDataFileName = data.FileName;
      TWorkflowManager::PeriodToDates(period, StartDate, EndDate);
    }
  } catch (const std::exception&) {
    Reopen(previous, data.Signature);
    throw;
  }
  if (data.IsNew) {
    try {
      manager.SetCustomerData(ProjectId, data.CompanyName, SSN, data.ClientId);
      SaveProject();
    } catch (const std::exception&) {
      // The new project is open all the same: the window shows it, and the user can save it later.
      WFHtmlViewComponent->ShowProject(ProjectId);
      throw;
    }
  }
  WFHtmlViewComponent->ShowProject(ProjectId);
}

void TMainForm::Reopen(const Shown& previous, const QString& signature) {
  SSN = previous.SSN;
  StartDate = previous.StartDate;
  EndDate = previous.EndDate;
  // Nothing was open before; the window stays empty.
  if (previous.UserDataFileName.isEmpty()) return;
  try {
    // Just written, so nothing of it is lost.
    QString period;
    ProjectId = TWorkflowManager::GetInstance().OpenProject(previous.UserDataFileName, signature, period);
    UserDataFileName = previous.UserDataFileName;
    TWorkflowManager::PeriodToDates(period, StartDate, EndDate);
    WFHtmlViewComponent->ShowProject(ProjectId);
  } catch (const std::exception& e) {
    // The first failure is the one the user hears of; without a project the window stays empty.
    OutputDebugString(QStringLiteral("The project shown before could not be shown again: ") +
                      QString::fromUtf8(e.what()));
  }
}

void TMainForm::SaveProject() {
  // Without a project there is nothing to save.
  if (ProjectId.isEmpty()) return;
  // A note still being typed reaches the server only when it loses the focus.
  WFHtmlViewComponent->Frame()->CommitPendingEdit();
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  if (UserDataFileName.isEmpty()) {
    // A second project for the same client and name gets the first free numbered name instead of
    // overwriting the first one's file.
    QString name = manager.BuildUserDataFileName(ProjectId, QString());
    for (int n = 2; QFileInfo::exists(name); ++n)
      name = manager.BuildUserDataFileName(ProjectId, QStringLiteral("_%1").arg(n));
    UserDataFileName = name;
  }
  manager.SaveDataToFile(ProjectId, UserDataFileName, true);
}

void TMainForm::ProjectEvent(const QString& projectId, int Kind, TWorkflowManager::ProjectEventParam Param) {
  if (projectId != ProjectId || ProjectId.isEmpty()) return;
  if (Kind == TWorkflowManager::kExecuteCommand) {
    if (auto* data = std::get_if<TWorkflowManager::TExecuteCommandData*>(&Param))
      ExecuteBuiltInCommand(ProjectId, **data);
  } else if (Kind == TWorkflowManager::kUserDataFileName) {
    if (auto* holder = std::get_if<TStringObject*>(&Param)) (*holder)->Value = UserDataFileName;
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (closed_ || FormClose()) {
    closed_ = true;
    event->accept();
    QMainWindow::closeEvent(event);
  } else {
    event->ignore();
  }
}

bool TMainForm::FormClose() {
  if (ProjectId.isEmpty()) return true;
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  try {
    SaveProject();
  } catch (const std::exception& e) {
    // A program asked to end from outside ends all the same: nobody may be there to answer.
    if (ProgramEnd::Ending()) {
      OutputDebugString(msg::CloseWithoutSaving(QString::fromUtf8(e.what())));
    } else {
      // Closing must not lose the user's work in silence.
      const TJOVAskResult answer = TJOVMessages::AskMsg(
          msg::kCloseWithoutSaving, msg::CloseWithoutSaving(QString::fromUtf8(e.what())), TJOVAskKind::YesNo);
      if (answer != TJOVAskResult::Yes) return false;
    }
  }
  try {
    manager.CloseProject(ProjectId);
  } catch (const std::exception&) {
    // The window closes whatever the server says; the server drops the project with this client.
  }
  ProjectId.clear();
  // A refresh still to come would fetch the closed project's page.
  WFHtmlViewComponent->ShowNoProject();
  observer_.Reset();
  return true;
}

}  // namespace jov
