#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace jov {

// "Workflow info": which files of the annual-accounts and tax programs are connected to which
// financial year of a project, with a way to disconnect one, and optionally the project file the
// view is connected to with a way to disconnect it.
class TWorkflowInfoForm : public QDialog {
  Q_OBJECT

 public:
  // What a file node stands for.
  struct TNodeData {
    QString Year;        // period text
    QString ProductKey;  // the sibling program's application name
    QString FileName;    // the connected file's full path
  };

  static constexpr int kClientWidth = 473;
  static constexpr int kClientHeight = 281;

  explicit TWorkflowInfoForm(QWidget* parent = nullptr);

  void Setup(const QString& projectId, const QString& userDataFileName, bool showTop);
  // Lists the connected files per year; the server's current year is what it was afterwards,
  // also when a call fails.
  void Fill();
  // Disconnects the selected file after asking; the current year comes back whatever happens.
  void DisconnectFile();
  void WorkflowDisconnectButtonClick();

  bool Disconnected() const { return disconnected_; }
  const QString& CurrentPeriod() const { return currentPeriod_; }
  static std::optional<TNodeData> NodeDataOf(const QTreeWidgetItem* item);

  QWidget* TopPanel() const { return topPanel_; }
  QLineEdit* WFFileNameEdit() const { return fileNameEdit_; }
  QPushButton* WorkflowDisconnectButton() const { return workflowDisconnectButton_; }
  QTreeWidget* TreeView() const { return treeView_; }
  QPushButton* DisconnectButton() const { return disconnectButton_; }
  QPushButton* CloseButton() const { return closeButton_; }

 private:
  void FillYears();

  QString projectId_;
  QString userDataFileName_;
  QString currentPeriod_;
  bool disconnected_ = false;
  QWidget* topPanel_ = nullptr;
  QLineEdit* fileNameEdit_ = nullptr;
  QPushButton* workflowDisconnectButton_ = nullptr;
  QTreeWidget* treeView_ = nullptr;
  QPushButton* disconnectButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

// Shows the dialog modally. Disconnected and the result tell whether the user disconnected the
// project file. Extra is not used.
bool ShowWorkflowInfo(const QString& projectId, const QString& userDataFileName, const QString& extra,
                      bool& disconnected, bool showTop, QWidget* parent = nullptr);

}  // namespace jov
