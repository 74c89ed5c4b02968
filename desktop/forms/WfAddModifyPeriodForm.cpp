/*
 * Lets the user add or modify one financial year as a start and end date, rejecting a reversed or
 * overlapping period before accepting. A negative index means adding; for that case Execute
 * proposes defaults from the existing years, while a modified year starts from the dates it is
 * given. Enter moves through the pickers: on the start it fills the end date and moves there, and
 * on the end it moves to OK. The results are copied out only when the dialog is accepted.
 */
#include "desktop/forms/WfAddModifyPeriodForm.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/forms/CenturyDateFormat.h"
#include "platform/clock/Clock.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

// The object names let the pickers be found by name.
QDateEdit* NewPicker(QWidget* parent, const char* name) {
  auto* picker = new QDateEdit(parent);
  picker->setObjectName(QString::fromLatin1(name));
  picker->setCalendarPopup(true);
  SetCenturyDateFormat(*picker);
  picker->setMinimumWidth(120);
  return picker;
}

// Both the main Return key and the keypad Enter count.
bool IsEnter(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TWfAddModifyPeriodForm::TWfAddModifyPeriodForm(const QStringList& years, int index, QWidget* parent)
    : QDialog(parent), years_(years), index_(index) {
  setWindowTitle(index < 0 ? ResStr("SAddYearCaption", "Add year")
                           : ResStr("SModifyYearCaption", "Modify year"));
  auto* layout = new QVBoxLayout(this);
  // The fixed-size constraint keeps the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* dates = new QHBoxLayout;
  startPicker_ = NewPicker(this, "StartDateTimePicker");
  endPicker_ = NewPicker(this, "EndDateTimePicker");
  dates->addWidget(startPicker_);
  dates->addWidget(new QLabel(QStringLiteral(" - "), this));
  dates->addWidget(endPicker_);
  layout->addLayout(dates);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  okButton_ = new QPushButton(ResStr("SOkButton", "OK"), this);
  okButton_->setObjectName(QStringLiteral("OKButton"));
  cancelButton_ = new QPushButton(ResStr("SCancelButton", "Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  layout->addLayout(buttons);
  connect(okButton_, &QPushButton::clicked, this, &TWfAddModifyPeriodForm::OKButtonClick);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  startPicker_->installEventFilter(this);
  endPicker_->installEventFilter(this);
}

void TWfAddModifyPeriodForm::SetDates(TDateTime start, TDateTime end) {
  startPicker_->setDate(ToQDate(start));
  endPicker_->setDate(ToQDate(end));
}

TDateTime TWfAddModifyPeriodForm::StartDate() const { return FromQDate(startPicker_->date()); }

TDateTime TWfAddModifyPeriodForm::EndDate() const { return FromQDate(endPicker_->date()); }

// With no years the current calendar year is proposed; otherwise the year right after the end of
// the first entry. An end of 30 Jun 2024 gives 1 Jul 2024 to 30 Jun 2025.
void TWfAddModifyPeriodForm::DefaultDates(const QStringList& years, TDateTime& start, TDateTime& end) {
  if (years.isEmpty()) {
    const int year = Today().year();
    start = FromQDate(QDate(year, 1, 1));
    end = FromQDate(QDate(year, 12, 31));
    return;
  }
  TDateTime newestStart = 0;
  TDateTime newestEnd = 0;
  SplitPeriodText(years.constFirst(), newestStart, newestEnd);
  const QDate first = ToQDate(newestEnd).addDays(1);
  start = FromQDate(first);
  end = FromQDate(first.addYears(1).addDays(-1));
}

bool TWfAddModifyPeriodForm::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnter(event)) {
    if (watched == startPicker_) {
      // Enter on the start date proposes an end one year less a day later; the key is consumed, so
      // the dialog does not treat it as a button press.
      endPicker_->setDate(startPicker_->date().addYears(1).addDays(-1));
      endPicker_->setFocus();
      return true;
    }
    if (watched == endPicker_) {
      // Enter on the end date only moves focus to OK; a further Enter then presses it.
      okButton_->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TWfAddModifyPeriodForm::OKButtonClick() {
  const TDateTime start = StartDate();
  const TDateTime end = EndDate();
  // A year that ends before it starts would slip through the overlap test.
  if (end < start) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kYearEndsBeforeItStarts,
                          msg::YearEndsBeforeItStarts());
    return;
  }
  // The overlap test gets index_ along with the years, and the message says whether it was the new
  // year or the modified one that overlapped.
  if (!PeriodIsFree(index_, years_, start, end)) {
    if (index_ < 0) {
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNewYearOverlaps, msg::NewYearOverlaps());
    } else {
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kModifiedYearOverlaps,
                            msg::ModifiedYearOverlaps());
    }
    return;
  }
  // Accept is reached only after both checks pass, so Execute never returns a reversed or
  // overlapping period.
  accept();
}

bool TWfAddModifyPeriodForm::Execute(const QStringList& years, int index, TDateTime& startDate,
                                     TDateTime& endDate, QWidget* parent) {
  TWfAddModifyPeriodForm form(years, index, parent);
  TDateTime start = startDate;
  TDateTime end = endDate;
  // Only an added year gets the proposed dates; a modified one opens with the dates the caller
  // passed.
  if (index < 0) DefaultDates(years, start, end);
  form.SetDates(start, end);
  if (form.exec() != QDialog::Accepted) return false;
  // The caller's dates change only on acceptance and stay as they were after a cancel.
  startDate = form.StartDate();
  endDate = form.EndDate();
  return true;
}

}  // namespace jov
