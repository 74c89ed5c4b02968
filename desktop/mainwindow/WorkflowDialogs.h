#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop/workflow/WorkflowManager.h"

namespace jov {

// The dialogs the workflow manager opens, shown over the program's main window.
class WorkflowDialogs : public IWorkflowDialogs {
 public:
  explicit WorkflowDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  bool EditCompanyInfo(TWorkflowCompanyInfoRec& record) override;
  bool ShowFileConnectionMissing() override;
  QString OpenFileName() override;
  bool AttachExternalFile(const QString& fileName, QString& description, bool& asLink) override;
  bool MainWindowDisabled() override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace jov
