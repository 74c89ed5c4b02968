/*
 * Runs the start-up wizard across three stacked pages: choosing an existing project file, choosing
 * a template for a new project, and entering the signature plus, for a new project, the company
 * data. isNew_ records which path is being taken; ShowPage sets it whenever the first or second
 * page is shown, and TakeResults reads it to decide which fields go back into FindingWizardData.
 * UpdateButtons derives the Next/OK and Back buttons from the current page and the inputs, and it
 * runs after every page change and every relevant edit or selection. Next re-checks those rules
 * before moving, so a double-click or an Enter key cannot skip them. Execute is the usual entry
 * point: Prepare, exec, then TakeResults.
 */
#include "desktop/forms/FindingWizardForm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "desktop/forms/CenturyDateFormat.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/identity/SsnNumber.h"
#include "shared/templates/TemplateManager.h"

namespace jov {

namespace {

// Gives an empty path when the common settings were never initialised, so the file list and
// template search then get an empty folder.
QString CommonPath(const QString& name) {
  if (!TJovCommonSettings::IsInitialized()) return {};
  return TJovCommonSettings::GetInstance().ReadString(QStringLiteral("Paths"), name, QString());
}

// UpdateButtons swaps Next's caption between these two: OK is used only on the last page.
QString NextCaption() { return ResStr("SWizardNext", "Next >>"); }
QString OkCaption() { return ResStr("SWizardOk", "OK"); }

}  // namespace

TFindingWizardForm::TFindingWizardForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SWizardCaption", "Startup Wizard"));
  resize(536, 310);
  auto* layout = new QVBoxLayout(this);  // owned by this dialog, as every child below
  // Pages are added in the order of WizardPage, so each enum value is its page's stack index;
  // inserting a page elsewhere would shift them.
  PageControl = new QStackedWidget(this);
  layout->addWidget(PageControl, 1);

  // Page 0: the client's project files.
  auto* page0 = new QWidget(PageControl);
  auto* l0 = new QVBoxLayout(page0);
  // The design caption is kept so that ShowPage can rebuild Label1 from it rather than from the
  // already-modified text.
  label1Caption_ = ResStr("SWizardFilesFound", "The following file(s) were found:");
  Label1 = new QLabel(label1Caption_, page0);
  // Plain text keeps an SSN inserted into the caption from being read as markup.
  Label1->setTextFormat(Qt::PlainText);
  FileListFrameComponent = new TFileListFrameComponent(page0);
  FileListFrameComponent->SetShowFileDescription(false);
  auto* row0 = new QHBoxLayout;
  auto* label2 = new QLabel(ResStr("SWizardSelectFile", "Select the datafile you want to use or:"), page0);
  DeleteButton = new QPushButton(ResStr("SWizardDelete", "Delete"), page0);
  DeleteButton->setToolTip(ResStr("SWizardDeleteHint", "Delete selected file"));
  // Delete enables only after a click or a refresh leaves a file selected.
  DeleteButton->setEnabled(false);
  row0->addWidget(label2, 1);
  row0->addWidget(DeleteButton);
  auto* row1 = new QHBoxLayout;
  NewCheckBox = new QCheckBox(page0);
  Label10 = new QLabel(ResStr("SWizardCreateNew", "I want to create a new project"), page0);
  // The label is filtered so that releasing a mouse button on it toggles the checkbox (see
  // eventFilter).
  Label10->installEventFilter(this);
  row1->addWidget(NewCheckBox);
  row1->addWidget(Label10, 1);
  l0->addWidget(Label1);
  l0->addWidget(FileListFrameComponent, 1);
  l0->addLayout(row0);
  l0->addLayout(row1);
  PageControl->addWidget(page0);

  // Page 1: the templates.
  auto* page1 = new QWidget(PageControl);
  auto* l1 = new QVBoxLayout(page1);
  l1->addWidget(new QLabel(
      ResStr("SWizardSelectTemplate", "When creating a new project you need to select a template."), page1));
  l1->addWidget(new QLabel(ResStr("SWizardSelectOne", "Please select one of the following:"), page1));
  TemplateListBox = new QListWidget(page1);
  l1->addWidget(TemplateListBox, 1);
  PageControl->addWidget(page1);

  // Page 2: signature and, for a new project, the company.
  auto* page2 = new QWidget(PageControl);
  auto* l2 = new QVBoxLayout(page2);
  auto* signRow = new QFormLayout;
  SignEdit = new QLineEdit(page2);
  SignEdit->setMaxLength(4);
  signRow->addRow(ResStr("SWizardSignature", "Signing signature:"), SignEdit);
  l2->addLayout(signRow);
  NewDataPanel = new QWidget(page2);
  auto* form = new QFormLayout(NewDataPanel);
  CompanyNameEdit = new QLineEdit(NewDataPanel);
  CompanySSNEdit = new QLineEdit(NewDataPanel);
  // Losing focus on the SSN field triggers CheckCompanySSN through eventFilter.
  CompanySSNEdit->installEventFilter(this);
  StartDateTimePicker = new QDateEdit(NewDataPanel);
  EndDateTimePicker = new QDateEdit(NewDataPanel);
  for (QDateEdit* picker : {StartDateTimePicker, EndDateTimePicker}) {
    picker->setCalendarPopup(true);
    SetCenturyDateFormat(*picker);
  }
  auto* years = new QHBoxLayout;
  years->addWidget(StartDateTimePicker);
  years->addWidget(new QLabel(QStringLiteral(" - "), NewDataPanel));
  years->addWidget(EndDateTimePicker);
  CompanyClientIdEdit = new QLineEdit(NewDataPanel);
  form->addRow(ResStr("SWizardCompanyName", "Company name:"), CompanyNameEdit);
  form->addRow(ResStr("SWizardCompanySSN", "Company SSN:"), CompanySSNEdit);
  form->addRow(ResStr("SWizardFinancialYear", "Current financial year:"), years);
  form->addRow(ResStr("SWizardClientId", "Client Id:"), CompanyClientIdEdit);
  l2->addWidget(NewDataPanel);
  l2->addStretch();
  PageControl->addWidget(page2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BackButton = new QPushButton(ResStr("SWizardBack", "<< Back"), this);
  NextButton = new QPushButton(NextCaption(), this);
  CancelButton = new QPushButton(ResStr("SCancelButton", "Cancel"), this);
  BackButton->hide();
  NextButton->setDefault(true);
  // Next stays disabled until UpdateButtons finds a valid choice on the current page.
  NextButton->setEnabled(false);
  buttons->addWidget(BackButton);
  buttons->addWidget(NextButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  connect(NextButton, &QPushButton::clicked, this, &TFindingWizardForm::Next);
  connect(BackButton, &QPushButton::clicked, this, &TFindingWizardForm::Back);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(DeleteButton, &QPushButton::clicked, this, &TFindingWizardForm::DeleteSelectedFile);
  connect(NewCheckBox, &QCheckBox::toggled, this, &TFindingWizardForm::NewCheckBoxToggled);
  connect(FileListFrameComponent, &TFileListFrameComponent::Clicked, this,
          &TFindingWizardForm::FileListClicked);
  // A double-click acts as Next only when it left a file selected.
  connect(FileListFrameComponent, &TFileListFrameComponent::DoubleClicked, this, [this] {
    if (FileListFrameComponent->HasSelection()) Next();
  });
  // The buttons follow every change that decides them.
  connect(&FileListFrameComponent->Frame(), &TFileListFrame::SelectionChanged, this,
          &TFindingWizardForm::UpdateButtons);
  connect(TemplateListBox, &QListWidget::itemSelectionChanged, this, &TFindingWizardForm::UpdateButtons);
  for (QLineEdit* edit : {SignEdit, CompanyNameEdit, CompanySSNEdit})
    connect(edit, &QLineEdit::textChanged, this, &TFindingWizardForm::UpdateButtons);
}

TFindingWizardForm::~TFindingWizardForm() = default;

// The four result fields are cleared before the dialog runs, so after a cancel they are empty
// while SSN, IsNew and the dates keep their incoming values.
bool TFindingWizardForm::Execute(FindingWizardData& Data, QWidget* parent) {
  Data.ClientId.clear();
  Data.Signature.clear();
  Data.CompanyName.clear();
  Data.FileName.clear();
  TFindingWizardForm form(parent);
  form.Prepare(Data.SSN, Data.IsNew, Data.StartDate, Data.EndDate);
  if (form.exec() != QDialog::Accepted) return false;
  form.TakeResults(Data);
  return true;
}

void TFindingWizardForm::Prepare(const QString& SSN, bool IsNew, TDateTime StartDate, TDateTime EndDate) {
  ssn_ = SSN;
  isNew_ = IsNew;
  StartDateTimePicker->setDate(ToQDate(StartDate));
  EndDateTimePicker->setDate(ToQDate(EndDate));
  // The folder setting may contain environment variables; they are expanded in place before the
  // list uses it.
  QString folder = CommonPath(QStringLiteral("WorkflowUserFiles"));
  ExpandEnvironmentVariable(folder);
  TFileListFrame& list = FileListFrameComponent->Frame();
  list.SetPath(folder);
  // Only the client's files are listed; for SSN "5566" the mask is "5566*.wfd".
  list.SetMask(SSN + QStringLiteral("*.wfd"));
  TFileListColumn column;
  column.Key = QStringLiteral("ClientId");
  column.Position = 2;
  column.Caption = ResStr("SWizardClientIdColumn", "Client id");
  column.Width = 80;
  // Client ids sort case-insensitively and in locale order.
  column.OnCompare = [](const QString& a, const QString& b) {
    return QString::localeAwareCompare(a.toLower(), b.toLower());
  };
  list.SetColumns({column});  // scans the folder
  // With no matching file, the wizard starts on the template page even when IsNew was false.
  if (list.Count() == 0) isNew_ = true;
  ShowPage(isNew_ ? kNewProject : kChooseDataFile);
}

void TFindingWizardForm::TakeResults(FindingWizardData& Data) const {
  Data.IsNew = isNew_;
  if (isNew_) {
    Data.SSN = CompanySSNEdit->text();
    Data.StartDate = FromQDate(StartDateTimePicker->date());
    Data.EndDate = FromQDate(EndDateTimePicker->date());
    Data.CompanyName = CompanyNameEdit->text();
    // currentRow is -1 when nothing is current; the bounds check plus isSelected leaves FileName
    // empty unless a listed template is actually selected.
    const int row = TemplateListBox->currentRow();
    Data.FileName =
        row >= 0 && row < static_cast<int>(templates_.size()) && TemplateListBox->currentItem()->isSelected()
            ? templates_[static_cast<size_t>(row)]->FileName
            : QString();
    Data.ClientId = CompanyClientIdEdit->text();
  } else {
    Data.FileName = FileListFrameComponent->SelectedFileName();
  }
  Data.Signature = SignEdit->text();
}

int TFindingWizardForm::Page() const { return PageControl->currentIndex(); }

void TFindingWizardForm::ShowPage(int page) {
  PageControl->setCurrentIndex(page);
  switch (page) {
    case kChooseDataFile:
      // Showing the file page switches to the existing-file path, and showing the template page
      // switches to the new-project path; the last page keeps whichever was set.
      isNew_ = false;
      FileListFrameComponent->setEnabled(true);
      if (ssn_.isEmpty()) {
        Label1->setText(label1Caption_);
      } else {
        // Built from the design caption each time, so the number appears once.
        QString caption = label1Caption_;
        // Inserted before the caption's last character, so "The following file(s) were found:"
        // with SSN 5566 becomes "The following file(s) were found with the SSN 5566:".
        caption.insert(caption.size() - 1, ResStr("SWizardWithSsn", " with the SSN %1").arg(ssn_));
        Label1->setText(caption);
      }
      break;
    case kNewProject: {
      isNew_ = true;
      // The template list is rebuilt on each visit, so returning here resets the choice to the
      // first template.
      TemplateListBox->clear();
      templates_.clear();
      TTemplateManager::FindTemplates(CommonPath(QStringLiteral("WorkflowTemplateFiles")),
                                      QStringLiteral("*.wft"), QStringLiteral("WorkflowTemplate"), QString(),
                                      TTemplateKind::Single, templates_);
      for (const auto& t : templates_) TemplateListBox->addItem(t->Description);
      // Preselecting the first row lets Next enable at once when templates exist.
      if (TemplateListBox->count() > 0) TemplateListBox->setCurrentRow(0);
      break;
    }
    case kCustomerData:
      NewDataPanel->setVisible(isNew_);
      NewDataPanel->setEnabled(isNew_);
      // The SSN is prefilled only into an empty field, so a number the user edited survives going
      // Back and Next again.
      if (isNew_ && CompanySSNEdit->text().isEmpty()) CompanySSNEdit->setText(ssn_);
      SignEdit->setFocus();
      break;
    default:
      break;
  }
  UpdateButtons();
}

void TFindingWizardForm::UpdateButtons() {
  switch (Page()) {
    case kChooseDataFile:
      NextButton->setText(NextCaption());
      NextButton->setEnabled(NewCheckBox->isChecked() || FileListFrameComponent->HasSelection());
      BackButton->setVisible(false);
      break;
    case kNewProject:
      NextButton->setText(NextCaption());
      NextButton->setEnabled(TemplateListBox->currentItem() != nullptr &&
                             TemplateListBox->currentItem()->isSelected());
      // Back appears here only when the page was reached through the checkbox; a start forced by
      // Prepare leaves the checkbox unchecked and offers no way back.
      BackButton->setVisible(NewCheckBox->isChecked());
      break;
    case kCustomerData:
      NextButton->setText(OkCaption());
      // A new project needs a company name, an SSN and a signature; the client id is optional. An
      // existing file needs only the signature.
      NextButton->setEnabled(isNew_ ? !CompanyNameEdit->text().isEmpty() &&
                                          !CompanySSNEdit->text().isEmpty() && !SignEdit->text().isEmpty()
                                    : !SignEdit->text().isEmpty());
      BackButton->setVisible(true);
      break;
    default:
      break;
  }
}

void TFindingWizardForm::Next() {
  // Next is also reached by a double-click, so the enable rules are re-evaluated before anything
  // happens.
  UpdateButtons();
  if (!NextButton->isEnabled()) return;
  switch (Page()) {
    case kChooseDataFile:
      // A selected file whose name cannot form a path keeps the wizard on this page after the
      // warning.
      if (!NewCheckBox->isChecked() && !SelectedFileCanBeOpened()) break;
      ShowPage(NewCheckBox->isChecked() ? kNewProject : kCustomerData);
      break;
    case kNewProject:
      ShowPage(kCustomerData);
      break;
    case kCustomerData:
      accept();
      break;
    default:
      break;
  }
}

void TFindingWizardForm::Back() {
  switch (Page()) {
    case kNewProject:
      if (NewCheckBox->isChecked()) ShowPage(kChooseDataFile);
      break;
    case kCustomerData:
      // Back returns along the path that was taken: to the templates for a new project, or to the
      // file list otherwise.
      ShowPage(isNew_ ? kNewProject : kChooseDataFile);
      break;
    default:
      break;
  }
}

void TFindingWizardForm::FileListClicked() {
  // Clicking a file unchecks "new project", and NewCheckBoxToggled then runs with false, which
  // clears nothing.
  NewCheckBox->setChecked(false);
  DeleteButton->setEnabled(FileListFrameComponent->HasSelection());
  UpdateButtons();
}

void TFindingWizardForm::NewCheckBoxToggled(bool checked) {
  if (checked) {
    // Checking "new project" drops the file selection so the two choices never coexist.
    FileListFrameComponent->ClearSelection();
    DeleteButton->setEnabled(false);
  }
  UpdateButtons();
}

bool TFindingWizardForm::SelectedFileCanBeOpened() {
  const TFileInfo* file = FileListFrameComponent->SelectedFile();
  // A path made from a name with replacement characters reaches no file, and the server takes
  // paths only as text: the user must rename the file first.
  if (file == nullptr || file->UndecodedName.isEmpty()) return true;
  TJOVMessages::ShowMsg(TJOVMessageKind::Warning, msg::kUnreadableFileName,
                        msg::UnreadableFileName(file->FullName()));
  return false;
}

void TFindingWizardForm::DeleteSelectedFile() {
  const TFileInfo* selected = FileListFrameComponent->SelectedFile();
  if (selected == nullptr) return;
  const QString file = selected->FullName();
  bool notAborted = false;
  // Normally decoded names go through the shell to the recycle bin with a confirmation; names kept
  // only as raw bytes are deleted through their native encoded path instead.
  if (selected->UndecodedName.isEmpty())
    TFileUtils::DeleteByShell(/*toRecycleBin=*/true, file, notAborted, /*confirm=*/true);
  else
    TFileUtils::DeleteNativeFile(QFile::encodeName(selected->Folder) + selected->UndecodedName, file,
                                 notAborted);
  // A cancelled or failed delete leaves the list and buttons as they were.
  if (!notAborted) return;
  // The refresh rescans the folder, after which the selection may be gone, so Delete and Next are
  // re-evaluated.
  FileListFrameComponent->Refresh();
  DeleteButton->setEnabled(FileListFrameComponent->HasSelection());
  UpdateButtons();
}

void TFindingWizardForm::CheckCompanySSN() {
  const QString text = CompanySSNEdit->text();
  // Nothing typed is nothing to correct; OK stays disabled until a number is there.
  if (text.trimmed().isEmpty()) return;
  TSsnNumber number;
  // A valid number replaces the typed text with its formatted form.
  if (TSsnRules::GetInstance().Parse(number, text) && number.IsValid()) {
    CompanySSNEdit->setText(number.Text());
    return;
  }
  // The focus is on its way to the next field: the keys typed there must arrive.
  TJOVMessages::ShowNoticeMsg(TJOVMessageKind::Information, msg::kSsnNotCorrect, msg::SsnNotCorrect());
}

bool TFindingWizardForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CompanySSNEdit && event->type() == QEvent::FocusOut) CheckCompanySSN();
  if (watched == Label10 && event->type() == QEvent::MouseButtonRelease) NewCheckBox->toggle();
  // The base result is returned, so the edit still loses focus and the label still receives its
  // release event.
  return QDialog::eventFilter(watched, event);
}

}  // namespace jov
