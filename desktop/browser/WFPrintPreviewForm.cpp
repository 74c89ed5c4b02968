#include "desktop/browser/WFPrintPreviewForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <memory>

#include "desktop/browser/BrowserTexts.h"
#include "desktop/browser/NulWBContainer.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/Exception.h"
#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

const QString kSection = QStringLiteral("WorkflowPreviewForm");
const QString kShowSelected = QStringLiteral("ShowSelectedChecknodes");
const QString kShowNotSelected = QStringLiteral("ShowNotSelectedChecknodes");
const QString kShowNotes = QStringLiteral("ShowNotes");
const QString kShowZoraHelpText = QStringLiteral("ShowZoraHelpText");

class SystemPrintDialog : public IPrintDialog {
 public:
  bool ChoosePrinter(QPrinter& printer, QWidget* parent) override {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
  }
};

void ShowError(int number, const QString& text) {
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, number, text);
}

}  // namespace

TPrintPreviewForm::TPrintPreviewForm(QWidget* parent)
    : QDialog(parent),
      WebBrowser(new QWebEngineView(this)),
      ShowAllRadioButton(new QRadioButton(msg::ShowAllChecknodes(), this)),
      ShowSelectedRadioButton(new QRadioButton(msg::ShowSelectedChecknodes(), this)),
      ShowNotSelectedRadioButton(new QRadioButton(msg::ShowNotSelectedChecknodes(), this)),
      ShowNotesCheckBox(new QCheckBox(msg::ShowNotes(), this)),
      ZoraHelptextCheckBox(new QCheckBox(msg::ShowZoraHelptext(), this)),
      OkButton(new QPushButton(msg::PrintButton(), this)),
      CloseButton(new QPushButton(msg::CloseButton(), this)),
      printDialog_(std::make_shared<SystemPrintDialog>()) {
  setObjectName(QStringLiteral("WorkflowPreviewForm"));
  setWindowTitle(msg::PreviewCaption());
  resize(924, 531);
  // The page of the program: its own page files only, no menu, no drops.
  host_ = std::make_unique<TNulWBContainer>(WebBrowser, /*ShowContextMenu=*/false);
  page_ = qobject_cast<WorkflowWebPage*>(WebBrowser->page());
  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    loading_ = true;
    loaded_ = false;
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    loaded_ = ok;
  });

  auto* options = new QGridLayout;
  options->addWidget(ShowAllRadioButton, 0, 0);
  options->addWidget(ShowSelectedRadioButton, 1, 0);
  options->addWidget(ShowNotSelectedRadioButton, 2, 0);
  options->addWidget(ShowNotesCheckBox, 0, 1);
  options->addWidget(ZoraHelptextCheckBox, 1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(OkButton);
  buttons->addWidget(CloseButton);
  buttons->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(options, 1);
  bottom->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WebBrowser, 1);
  layout->addLayout(bottom);

  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &TPrintPreviewForm::OkButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &TPrintPreviewForm::reject);
}

TPrintPreviewForm::~TPrintPreviewForm() {
  // The server named these files; only this preview's own ones in the data-files folder go.
  for (const QString& file : pageFiles_)
    if (IsPageFileOf(file, ReportName)) QFile::remove(file);
}

bool TPrintPreviewForm::Execute(const QString& ProjectId, const QString& ReportName) {
  TPrintPreviewForm form(QApplication::activeWindow());
  form.ProjectId = ProjectId;
  form.ReportName = ReportName;
  return form.exec() == QDialog::Accepted;
}

void TPrintPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // From the event loop once the dialog is on screen, not inside the show.
  QMetaObject::invokeMethod(this, &TPrintPreviewForm::FormShow, Qt::QueuedConnection);
}

void TPrintPreviewForm::reject() {
  // The printer works on the page while printing: the dialog waits for it.
  if (printing_) return;
  QDialog::reject();
}

void TPrintPreviewForm::FormShow() {
  if (formShown_) return;
  formShown_ = true;
  ReadPrintPreviewSettings();
  for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{
           ShowAllRadioButton, ShowSelectedRadioButton, ShowNotSelectedRadioButton, ShowNotesCheckBox,
           ZoraHelptextCheckBox})
    connect(option, &QAbstractButton::clicked, this, &TPrintPreviewForm::ClickEvent);
  ClickEvent();
}

void TPrintPreviewForm::ClickEvent() {
  try {
    RefreshPreview();
  } catch (const std::exception& e) {
    ShowError(msg::kPageNotShown, msg::PageNotShown(QString::fromUtf8(e.what())));
  }
}

void TPrintPreviewForm::RefreshPreview() {
  const QString file =
      TWorkflowManager::GetInstance().GetHtmlFileEx(ProjectId, ReportName, GetPrintPreviewSettings());
  if (file.isEmpty()) throw Exception(msg::NoPageFromServer(ProjectId));
  pageFiles_.insert(file);
  // The engine reports the start of a load only later: a print asked for meanwhile must wait for
  // this page, not print the one before.
  loading_ = true;
  loaded_ = false;
  page_->Navigate(QUrl::fromLocalFile(file));
}

int TPrintPreviewForm::GetPrintPreviewSettings() const {
  int flags = 0;
  if (ShowAllRadioButton->isChecked() || ShowSelectedRadioButton->isChecked()) flags |= 1;
  if (ShowAllRadioButton->isChecked() || ShowNotSelectedRadioButton->isChecked()) flags |= 2;
  if (ShowNotesCheckBox->isChecked()) flags |= 4;
  if (ZoraHelptextCheckBox->isChecked()) flags |= 8;
  return flags;
}

void TPrintPreviewForm::ReadPrintPreviewSettings() {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  const bool selected = settings.ReadBool(kSection, kShowSelected, true);
  const bool notSelected = settings.ReadBool(kSection, kShowNotSelected, true);
  if (selected && notSelected)
    ShowAllRadioButton->setChecked(true);
  else if (selected)
    ShowSelectedRadioButton->setChecked(true);
  else
    ShowNotSelectedRadioButton->setChecked(true);
  ShowNotesCheckBox->setChecked(settings.ReadBool(kSection, kShowNotes, false));
  ZoraHelptextCheckBox->setChecked(settings.ReadBool(kSection, kShowZoraHelpText, false));
}

void TPrintPreviewForm::WritePrintPreviewSettings() {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  const int flags = GetPrintPreviewSettings();
  settings.WriteBool(kSection, kShowSelected, (flags & 1) != 0);
  settings.WriteBool(kSection, kShowNotSelected, (flags & 2) != 0);
  settings.WriteBool(kSection, kShowNotes, ShowNotesCheckBox->isChecked());
  settings.WriteBool(kSection, kShowZoraHelpText, ZoraHelptextCheckBox->isChecked());
}

bool TPrintPreviewForm::WaitForPage() {
  if (loading_) {
    QEventLoop wait;
    const auto done = connect(page_, &QWebEnginePage::loadFinished, &wait, [&wait] { wait.quit(); });
    const automation::InputDuringWaits::Wait waiting;
    if (loading_) wait.exec();
    disconnect(done);
  }
  return loaded_;
}

void TPrintPreviewForm::SetBusy(bool busy) {
  printing_ = busy;
  for (QWidget* control :
       std::initializer_list<QWidget*>{OkButton, CloseButton, ShowAllRadioButton, ShowSelectedRadioButton,
                                       ShowNotSelectedRadioButton, ShowNotesCheckBox, ZoraHelptextCheckBox})
    control->setEnabled(!busy);
}

bool TPrintPreviewForm::Print(QPrinter& printer) {
  // Printing goes on in the engine after the call returns; the view and the printer stay until
  // it reports back.
  QEventLoop wait;
  bool finished = false;
  bool printed = false;
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
    // Into a file: the engine's own PDF keeps the text as text, where the printer would get pictures.
    // The answer may come after the wait ended early (the program quitting): it then lands in
    // what it shares, never in this call's locals.
    struct Answer {
      QByteArray pdf;
      bool finished = false;
    };
    const auto answer = std::make_shared<Answer>();
    page_->printToPdf(
        [answer, waiting = QPointer<QEventLoop>(&wait)](const QByteArray& data) {
          answer->pdf = data;
          answer->finished = true;
          if (waiting) waiting->quit();
        },
        printer.pageLayout(), printer.pageRanges());
    if (!answer->finished) {
      const automation::InputDuringWaits::Wait waiting;
      wait.exec();
    }
    const QByteArray& pdf = answer->pdf;
    if (pdf.isEmpty()) return false;
    try {
      ReplacementFile out(printer.outputFileName());
      out.Write(pdf);
      out.Commit();
      printed = true;
    } catch (const EOSError& e) {
      OutputDebugString(QStringLiteral("Print preview: %1: %2").arg(printer.outputFileName(), e.Message()));
    }
    return printed;
  }
  const auto done = connect(WebBrowser, &QWebEngineView::printFinished, &wait, [&](bool success) {
    printed = success;
    finished = true;
    wait.quit();
  });
  WebBrowser->print(&printer);
  if (!finished) {
    const automation::InputDuringWaits::Wait waiting;
    wait.exec();
  }
  disconnect(done);
  return printed;
}

void TPrintPreviewForm::OkButtonClick() {
  if (printing_) return;
  // A click that comes before the first fetch prints the page it starts, not nothing.
  FormShow();
  SetBusy(true);
  bool printed = false;
  bool asked = false;
  if (WaitForPage()) {
    QPrinter printer(QPrinter::HighResolution);
    asked = printDialog_->ChoosePrinter(printer, this);
    if (asked) printed = Print(printer);
  } else {
    asked = true;  // nothing to print is a failure the user must hear of
  }
  SetBusy(false);
  if (!asked) return;  // the print dialog was cancelled: the preview stays, nothing is kept
  if (!printed) {
    ShowError(msg::kPrintFailed, msg::PrintFailed());
    return;
  }
  WritePrintPreviewSettings();
  accept();
}

}  // namespace jov
