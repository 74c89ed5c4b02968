#pragma once

#include <QDialog>

#include "desktop/workflow/WorkflowManager.h"

class QLineEdit;
class QPushButton;

namespace jov {

// The customer information dialog: company name, identity number and client number of the
// current project, edited as plain texts without checks.
class TWorkflowCompanyInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWorkflowCompanyInfoForm(QWidget* parent = nullptr);

  // Fills the edits from the record; on OK copies them back and returns true. Cancel, the close
  // box and Escape leave the record as it was.
  static bool Execute(TWorkflowCompanyInfoRec& record, QWidget* parent = nullptr);

  QLineEdit* CompanyNameEdit;
  QLineEdit* CompanySSNEdit;
  QLineEdit* ClientIDEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace jov
