/*
 * Runs the dialog that lists a project's financial years and lets the user add, change, delete or
 * pick one. Setup records the server's current year as activePeriod_, and Fill rebuilds years_ and
 * the list from the workflow manager, so list rows and years_ share indexes. Add, Modify and
 * Delete each save the project file, change the server's years through SetCurrentYear,
 * ReplaceCurrentYear or DeleteYear, save again and refill. SelectActiveYear returns the selected
 * period on Select; otherwise it calls RestoreActiveYear, which makes the year active at the
 * start, or its replacement, current again.
 */
#include "desktop/forms/WfModifyYearsForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "desktop/forms/ReportedAction.h"
#include "desktop/forms/WfAddModifyPeriodForm.h"
#include "desktop/workflow/WorkflowManager.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JovDate.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

// Auto-default is off so that a button does not become the default when it gets the focus, and
// Enter keeps pressing the dialog's default button.
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

QString CurrentPeriod(const QString& projectId) {
  TDateTime first = 0;
  TDateTime last = 0;
  TWorkflowManager::GetInstance().GetCurrentYear(projectId, first, last);
  return MakePeriodText(first, last);
}

}  // namespace

TWfModifyYearsForm::TWfModifyYearsForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SSelectActiveYearCaption", "Select active year"));
  auto* layout = new QGridLayout(this);
  auto* label = new QLabel(ResStr("SYearsLabel", "&Years:"), this);
  label->setObjectName(QStringLiteral("Label1"));
  yearListBox_ = new QListWidget(this);
  yearListBox_->setObjectName(QStringLiteral("YearListBox"));
  yearListBox_->setMinimumSize(220, 160);
  label->setBuddy(yearListBox_);
  selectButton_ = NewButton(this, "SelectButton", ResStr("SSelectButton", "Select"));
  selectButton_->setDefault(true);
  cancelButton_ = NewButton(this, "CancelButton", ResStr("SCancelButton", "Cancel"));
  addButton_ = NewButton(this, "AddButton", ResStr("SAddYearButton", "Add..."));
  modifyButton_ = NewButton(this, "ModifyButton", ResStr("SModifyYearButton", "Modify"));
  deleteButton_ = NewButton(this, "DeleteButton", ResStr("SDeleteYearButton", "Delete"));
  layout->addWidget(label, 0, 0);
  layout->addWidget(yearListBox_, 1, 0, 6, 1);
  layout->addWidget(selectButton_, 1, 1);
  layout->addWidget(cancelButton_, 2, 1);
  // Row 3 is an empty 12-pixel gap that separates Select and Cancel from the three editing
  // buttons.
  layout->setRowMinimumHeight(3, 12);
  layout->addWidget(addButton_, 4, 1);
  layout->addWidget(modifyButton_, 5, 1);
  layout->addWidget(deleteButton_, 6, 1, Qt::AlignTop);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Select and Cancel only close the dialog; what they mean for the server is settled by
  // SelectActiveYear after exec returns.
  connect(selectButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(addButton_, &QPushButton::clicked, this, [this] { RunReported([this] { AddButtonClick(); }); });
  connect(modifyButton_, &QPushButton::clicked, this,
          [this] { RunReported([this] { ModifyButtonClick(); }); });
  connect(deleteButton_, &QPushButton::clicked, this,
          [this] { RunReported([this] { DeleteButtonClick(); }); });
}

void TWfModifyYearsForm::Setup(const QString& userDataFileName, const QString& projectId) {
  userDataFileName_ = userDataFileName;
  projectId_ = projectId;
  // Taken before any change, so RestoreActiveYear can bring back the year that was current when
  // the dialog opened.
  activePeriod_ = CurrentPeriod(projectId);
  Fill(0);
}

void TWfModifyYearsForm::Fill(int index) {
  QStringList years;
  TWorkflowManager::GetInstance().GetListOfYears(projectId_, years);
  // Newest first: a later first day sorts first.
  std::stable_sort(years.begin(), years.end(),
                   [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) > 0; });
  years_ = years;
  yearListBox_->clear();
  for (const QString& period : years_) yearListBox_->addItem(PeriodDisplayText(period));
  // An index past the end leaves no row selected. For example, deleting the third of three years
  // calls Fill(2) with only two rows left.
  if (index >= 0 && index < yearListBox_->count()) {
    yearListBox_->setCurrentRow(index);
  } else {
    yearListBox_->setCurrentRow(-1);
  }
}

int TWfModifyYearsForm::SelectedIndex() const {
  const int row = yearListBox_->currentRow();
  // A current row is not always a selected one, and the row must also index years_; otherwise the
  // result is -1.
  const bool selected = row >= 0 && row < years_.size() && yearListBox_->item(row)->isSelected();
  return selected ? row : -1;
}

QString TWfModifyYearsForm::SelectedPeriod() const {
  const int index = SelectedIndex();
  return index < 0 ? QString() : years_[index];
}

void TWfModifyYearsForm::Save() {
  TWorkflowManager::GetInstance().SaveDataToFile(projectId_, userDataFileName_, false);
}

void TWfModifyYearsForm::AddButtonClick() {
  TDateTime start = 0;
  TDateTime end = 0;
  if (!TWfAddModifyPeriodForm::Execute(years_, -1, start, end, this)) return;
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  // The new period goes to the server through SetCurrentYear, between two saves of the project
  // file; Fill(0) then selects the top, newest entry.
  Save();
  manager.SetCurrentYear(projectId_, MakePeriodText(start, end), false);
  Save();
  Fill(0);
}

void TWfModifyYearsForm::ModifyButtonClick() {
  const int index = SelectedIndex();
  if (index < 0) return;
  const QString oldPeriod = years_[index];
  // Compared before the server changes, while the old text still names the year.
  const bool wasActive = oldPeriod == activePeriod_;
  TDateTime start = 0;
  TDateTime end = 0;
  // The period dialog starts from the old year's dates.
  SplitPeriodText(oldPeriod, start, end);
  if (!TWfAddModifyPeriodForm::Execute(years_, index, start, end, this)) return;
  const QString newPeriod = MakePeriodText(start, end);
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  Save();
  // The old year is made current right before ReplaceCurrentYear is called with the new text, with
  // a save in between.
  manager.SetCurrentYear(projectId_, oldPeriod, false);
  Save();
  manager.ReplaceCurrentYear(projectId_, newPeriod, wasActive);
  // Only a year the server changed is the one to come back to.
  if (wasActive) activePeriod_ = newPeriod;
  Save();
  // The same row is selected again, though the new dates may sort the year to another place.
  Fill(index);
}

void TWfModifyYearsForm::DeleteButtonClick() {
  const int index = SelectedIndex();
  if (index < 0) return;
  // The only year is never deleted; the user is told why instead.
  if (years_.size() == 1) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kAtLeastOneYear, msg::AtLeastOneYear());
    return;
  }
  const QString period = years_[index];
  if (TJOVMessages::AskMsg(msg::kConfirmDeleteYear, msg::ConfirmDeleteYear(PeriodDisplayText(period)),
                           TJOVAskKind::YesNo) != TJOVAskResult::Yes) {
    return;
  }
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  Save();
  manager.DeleteYear(projectId_, period);
  // A deleted active year must not come back on Cancel: the server's choice is active now.
  if (period == activePeriod_) activePeriod_ = CurrentPeriod(projectId_);
  Save();
  // Fill(index) selects the year that moved up into the deleted row, or nothing when the last row
  // was deleted.
  Fill(index);
}

void TWfModifyYearsForm::RestoreActiveYear() {
  Save();
  TWorkflowManager::GetInstance().SetCurrentYear(projectId_, activePeriod_, false);
  Save();
}

bool SelectActiveYear(const QString& userDataFileName, const QString& projectId, QString& period,
                      QWidget* parent) {
  TWfModifyYearsForm form(parent);
  form.Setup(userDataFileName, projectId);
  // Select with no row selected counts as a cancel: the active year is restored and Period stays
  // as it was.
  if (form.exec() == QDialog::Accepted && !form.SelectedPeriod().isEmpty()) {
    period = form.SelectedPeriod();
    return true;
  }
  form.RestoreActiveYear();
  return false;
}

}  // namespace jov
