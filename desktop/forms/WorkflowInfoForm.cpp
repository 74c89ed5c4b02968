/*
 * Shows, in a tree, the files of the sibling programs that are connected to each financial year of
 * a project. The user can disconnect one file, or mark the whole project file as disconnected. The
 * server keeps one current year per project, and files are read and cleared for that year.
 * FillYears and DisconnectFile therefore switch the current year and use WithCurrentYearRestored
 * to put back currentPeriod_, which Setup reads once. Only file nodes carry the year, product key
 * and path in item data roles, and NodeDataOf reads them back.
 */
#include "desktop/forms/WorkflowInfoForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "desktop/forms/ReportedAction.h"
#include "desktop/workflow/WorkflowManager.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JovDate.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

// Item data roles set only on file nodes; a year node has none, so kFileNameRole tells the two
// kinds apart.
constexpr int kYearRole = Qt::UserRole;
constexpr int kProductKeyRole = Qt::UserRole + 1;
constexpr int kFileNameRole = Qt::UserRole + 2;

// The programs whose files a year may have connected, in the order they are shown.
const char* const kProductKeys[] = {"TessdalRavelin", "TessdalTornby"};

// Runs Work with the server's current year set back to Period afterwards, also when Work fails;
// a failure to set it back then yields to the one already on its way.
void WithCurrentYearRestored(const QString& projectId, const QString& period,
                             const std::function<void()>& work) {
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  try {
    work();
  } catch (...) {
    try {
      manager.SetCurrentYear(projectId, period, false);
    } catch (const std::exception&) {
    }
    throw;
  }
  // Reached only when Work succeeded; a failure to restore here goes to the caller.
  manager.SetCurrentYear(projectId, period, false);
}

}  // namespace

TWorkflowInfoForm::TWorkflowInfoForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SWorkflowInfoCaption", "Workflow info"));
  auto* layout = new QVBoxLayout(this);
  // No margins or spacing between the panels, so Setup can take the hidden top panel's height off
  // the dialog.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  topPanel_ = new QWidget(this);
  topPanel_->setObjectName(QStringLiteral("TopPanel"));
  auto* top = new QVBoxLayout(topPanel_);
  auto* label1 = new QLabel(ResStr("SConnectedToWorkflowFile", "Connected to workflow file:"), topPanel_);
  top->addWidget(label1);
  auto* fileRow = new QHBoxLayout;
  fileNameEdit_ = new QLineEdit(topPanel_);
  fileNameEdit_->setObjectName(QStringLiteral("WFFileNameEdit"));
  fileNameEdit_->setReadOnly(true);
  workflowDisconnectButton_ = new QPushButton(ResStr("SDisconnectButton", "Disconnect"), topPanel_);
  workflowDisconnectButton_->setObjectName(QStringLiteral("WorkflowDisconnectButton"));
  workflowDisconnectButton_->setAutoDefault(false);
  fileRow->addWidget(fileNameEdit_, 1);
  fileRow->addWidget(workflowDisconnectButton_);
  top->addLayout(fileRow);
  layout->addWidget(topPanel_);

  auto* mainPanel = new QWidget(this);
  mainPanel->setObjectName(QStringLiteral("MainPanel"));
  auto* main = new QVBoxLayout(mainPanel);
  main->addWidget(
      new QLabel(ResStr("SFilesConnectedToYears", "Files connected to financial years:"), mainPanel));
  auto* treeRow = new QHBoxLayout;
  treeView_ = new QTreeWidget(mainPanel);
  treeView_->setObjectName(QStringLiteral("TreeView"));
  treeView_->setHeaderHidden(true);
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  treeRow->addWidget(treeView_, 1);
  auto* buttons = new QVBoxLayout;
  disconnectButton_ = new QPushButton(ResStr("SDisconnectButton", "Disconnect"), mainPanel);
  disconnectButton_->setObjectName(QStringLiteral("DisconnectButton"));
  disconnectButton_->setAutoDefault(false);
  closeButton_ = new QPushButton(ResStr("SCloseButton", "&Close"), mainPanel);
  closeButton_->setObjectName(QStringLiteral("CloseButton"));
  buttons->addWidget(disconnectButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  treeRow->addLayout(buttons);
  main->addLayout(treeRow, 1);
  layout->addWidget(mainPanel, 1);

  connect(disconnectButton_, &QPushButton::clicked, this,
          [this] { RunReported([this] { DisconnectFile(); }); });
  connect(workflowDisconnectButton_, &QPushButton::clicked, this,
          [this] { RunReported([this] { WorkflowDisconnectButtonClick(); }); });
  // Close only rejects; the dialog's outcome is carried by disconnected_, not by exec's result.
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  resize(kClientWidth, kClientHeight);
}

void TWorkflowInfoForm::Setup(const QString& projectId, const QString& userDataFileName, bool showTop) {
  projectId_ = projectId;
  userDataFileName_ = userDataFileName;
  if (showTop) {
    fileNameEdit_->setText(QFileInfo(userDataFileName).fileName());
    fileNameEdit_->setToolTip(userDataFileName);
  } else {
    // The height is read before hiding. For example, with a 60-pixel hint the 281-pixel-high
    // dialog becomes 221 high, and the tree panel keeps its size.
    const int panelHeight = topPanel_->sizeHint().height();
    topPanel_->hide();
    resize(width(), height() - panelHeight);
  }
  TDateTime first = 0;
  TDateTime last = 0;
  // Read once, before Fill changes the current year, as the year that every later switch comes
  // back to.
  TWorkflowManager::GetInstance().GetCurrentYear(projectId_, first, last);
  currentPeriod_ = MakePeriodText(first, last);
  Fill();
}

std::optional<TWorkflowInfoForm::TNodeData> TWorkflowInfoForm::NodeDataOf(const QTreeWidgetItem* item) {
  // A null item or a year node yields nullopt.
  if (item == nullptr || !item->data(0, kFileNameRole).isValid()) return std::nullopt;
  return TNodeData{item->data(0, kYearRole).toString(), item->data(0, kProductKeyRole).toString(),
                   item->data(0, kFileNameRole).toString()};
}

void TWorkflowInfoForm::FillYears() {
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  QStringList years;
  manager.GetListOfYears(projectId_, years);
  // Descending locale-aware order puts the newest year first.
  std::stable_sort(years.begin(), years.end(),
                   [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) > 0; });
  WithCurrentYearRestored(projectId_, currentPeriod_, [&] {
    for (const QString& period : years) {
      // Each year is made current in turn, because GetUsedFile takes only the project and product
      // key and answers for the current year.
      manager.SetCurrentYear(projectId_, period, false);
      // Held by unique_ptr, so a year node and its file children are freed when a call throws or
      // no file is found; release hands it to the tree.
      auto yearNode = std::make_unique<QTreeWidgetItem>(QStringList{PeriodDisplayText(period)});
      for (const char* key : kProductKeys) {
        const QString productKey = QString::fromLatin1(key);
        const QString file = manager.GetUsedFile(projectId_, productKey);
        if (file.isEmpty()) continue;
        auto* fileNode = new QTreeWidgetItem(yearNode.get(), QStringList{QFileInfo(file).fileName()});
        fileNode->setData(0, kYearRole, period);
        fileNode->setData(0, kProductKeyRole, productKey);
        fileNode->setData(0, kFileNameRole, file);
        fileNode->setToolTip(0, file);
      }
      // Only years with a connected file are shown.
      if (yearNode->childCount() > 0) treeView_->addTopLevelItem(yearNode.release());
    }
  });
}

void TWorkflowInfoForm::Fill() {
  // Repaints are off during the rebuild. Both paths expand the tree and turn repaints back on, the
  // failing one before rethrowing, so a partly filled tree still shows.
  treeView_->setUpdatesEnabled(false);
  treeView_->clear();
  try {
    FillYears();
  } catch (...) {
    treeView_->expandAll();
    treeView_->setUpdatesEnabled(true);
    throw;
  }
  treeView_->expandAll();
  treeView_->setUpdatesEnabled(true);
}

void TWorkflowInfoForm::DisconnectFile() {
  // Only file nodes qualify; with a year node, no current item or a cleared tree, the method
  // returns at once.
  const std::optional<TNodeData> node = NodeDataOf(treeView_->currentItem());
  if (!node) return;
  if (TJOVMessages::AskMsg(msg::kConfirmDisconnectFile,
                           msg::ConfirmDisconnectFile(QFileInfo(node->FileName).fileName()),
                           TJOVAskKind::YesNo) != TJOVAskResult::Yes) {
    return;
  }
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  WithCurrentYearRestored(projectId_, currentPeriod_, [&] {
    manager.SetCurrentYear(projectId_, node->Year, false);
    // A file connected meanwhile under another name stays connected.
    if (manager.GetUsedFile(projectId_, node->ProductKey) == node->FileName) {
      manager.SetUsedFile(projectId_, node->ProductKey, QString());
    }
    // Saved while the node's year is current, and saved again below after the year is restored.
    manager.SaveDataToFile(projectId_, userDataFileName_, false);
  });
  manager.SaveDataToFile(projectId_, userDataFileName_, false);
  // Refilled so the disconnected file disappears, and a year left without files drops out.
  Fill();
}

void TWorkflowInfoForm::WorkflowDisconnectButtonClick() {
  if (TJOVMessages::AskMsg(msg::kConfirmDisconnectWorkflow, msg::ConfirmDisconnectWorkflow(),
                           TJOVAskKind::YesNo) != TJOVAskResult::Yes) {
    return;
  }
  // No server call happens here: the project file is only marked as disconnected, and the caller
  // learns of it from ShowWorkflowInfo.
  disconnected_ = true;
  fileNameEdit_->clear();
  fileNameEdit_->setToolTip(QString());
  // With the tree empty, DisconnectFile finds no file node and does nothing.
  treeView_->clear();
}

bool ShowWorkflowInfo(const QString& projectId, const QString& userDataFileName, const QString& /*extra*/,
                      bool& disconnected, bool showTop, QWidget* parent) {
  TWorkflowInfoForm form(parent);
  form.Setup(projectId, userDataFileName, showTop);
  // The exec result is ignored, because Close and the close box both end the dialog the same way.
  form.exec();
  disconnected = form.Disconnected();
  return disconnected;
}

}  // namespace jov
