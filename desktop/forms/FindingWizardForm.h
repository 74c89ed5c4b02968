#pragma once

#include <QDialog>

#include "desktop/filelist/FileListFrame.h"
#include "shared/framework/JovDate.h"
#include "shared/templates/TemplateMetadata.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace jov {

// What the start-up wizard is given and gives back.
struct FindingWizardData {
  QString SSN;              // in and out: the client whose project files are listed
  bool IsNew = false;       // in and out: a new project is made
  TDateTime StartDate = 0;  // in and out: the new project's first financial year
  TDateTime EndDate = 0;
  QString ClientId;  // results, cleared at the start
  QString Signature;
  QString CompanyName;
  QString FileName;  // the template of a new project, else the chosen project file
};

// The start-up wizard: an existing project file of the client, or a new project from a template,
// with the user's signature and, for a new project, the company's data and first financial year.
// It touches no project and calls no server method.
class TFindingWizardForm : public QDialog {
  Q_OBJECT
 public:
  enum WizardPage { kChooseDataFile = 0, kNewProject = 1, kCustomerData = 2 };

  explicit TFindingWizardForm(QWidget* parent = nullptr);
  ~TFindingWizardForm() override;

  // True when confirmed; Data is then filled as the wizard's choice says. Cancelled, Data keeps
  // its incoming values and its four results are empty.
  static bool Execute(FindingWizardData& Data, QWidget* parent = nullptr);

  // Lists the files and picks the first page (before the dialog is shown).
  void Prepare(const QString& SSN, bool IsNew, TDateTime StartDate, TDateTime EndDate);
  // Writes the choice into Data (after OK).
  void TakeResults(FindingWizardData& Data) const;
  int Page() const;
  bool IsNew() const { return isNew_; }

  QStackedWidget* PageControl;
  QLabel* Label1;
  TFileListFrameComponent* FileListFrameComponent;
  QPushButton* DeleteButton;
  QCheckBox* NewCheckBox;
  QLabel* Label10;
  QListWidget* TemplateListBox;
  QLineEdit* SignEdit;
  QWidget* NewDataPanel;
  QLineEdit* CompanyNameEdit;
  QLineEdit* CompanySSNEdit;
  QDateEdit* StartDateTimePicker;
  QDateEdit* EndDateTimePicker;
  QLineEdit* CompanyClientIdEdit;
  QPushButton* BackButton;
  QPushButton* NextButton;
  QPushButton* CancelButton;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPage(int page);
  void UpdateButtons();
  void Next();
  // False, after telling the user, when the chosen file's name allows it no path.
  bool SelectedFileCanBeOpened();
  void Back();
  void FileListClicked();
  void NewCheckBoxToggled(bool checked);
  void DeleteSelectedFile();
  void CheckCompanySSN();

  QString ssn_;
  bool isNew_ = false;
  QString label1Caption_;
  TTemplateMetadataList templates_;
};

}  // namespace jov
