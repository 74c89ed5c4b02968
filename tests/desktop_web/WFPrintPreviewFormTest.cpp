// The print preview with the real server: options, settings, printing into a PDF.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include "desktop/browser/WFPrintPreviewForm.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/ServerFixture.h"

namespace jov {
namespace {

using webtest::LoadCounter;
using webtest::Text;

const QString kSection = "WorkflowPreviewForm";
const QString kKey = "\\Software\\Tessdal Lexfors\\Ploverk\\SingleUser\\WorkflowPreviewForm";

// The print dialog: prints into a PDF file, or is cancelled.
class PdfDialog : public IPrintDialog {
 public:
  bool ChoosePrinter(QPrinter& printer, QWidget*) override {
    ++asked;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return !cancel;
  }
  QString file;
  bool cancel = false;
  int asked = 0;
};

// The text of a PDF file, as a person reading it would find it.
QString PdfText(const QString& file) {
  QProcess p;
  p.start("pdftotext", {"-enc", "UTF-8", file, "-"});
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

class WFPrintPreviewFormTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    TRegistry().DeleteKey(kKey);
    TJOVSettings::Init("Tessdal Lexfors", "Ploverk");
    dialog->file = test::MakeTempFolder("print") + "/workflow.pdf";
  }

  // A preview of the project, shown and loaded.
  std::unique_ptr<TPrintPreviewForm> Open() {
    auto form = std::make_unique<TPrintPreviewForm>();
    form->ProjectId = projectId;
    form->ReportName = "PrintOut";
    form->SetPrintDialog(dialog);
    LoadCounter loads(form->WebBrowser->page());
    form->show();
    EXPECT_TRUE(loads.WaitBeyond(0));
    return form;
  }
  static QString PageText(TPrintPreviewForm& form) {
    return Text(form.WebBrowser->page(), "document.body.innerText");
  }
  static bool Stored(const QString& name, bool fallback) {
    return TJOVSettings::GetInstance().ReadBool(kSection, name, fallback);
  }

  std::shared_ptr<PdfDialog> dialog = std::make_shared<PdfDialog>();
};

TEST_F(WFPrintPreviewFormTest, StoredOptionsChooseTheControlsAndGiveTheirFlags) {
  const struct {
    QVariant selected, notSelected, notes, help;
    const char* radio;
    int flags;
  } cases[] = {
      {{}, {}, {}, {}, "all", 3},
      {false, false, {}, {}, "notselected", 2},
      {true, false, true, {}, "selected", 5},
      {false, true, {}, true, "notselected", 10},
      {true, true, true, true, "all", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    TRegistry().DeleteKey(kKey);
    TJOVSettings::Init("Tessdal Lexfors", "Ploverk");
    const std::pair<QString, QVariant> values[] = {{"ShowSelectedChecknodes", c.selected},
                                                   {"ShowNotSelectedChecknodes", c.notSelected},
                                                   {"ShowNotes", c.notes},
                                                   {"ShowZoraHelpText", c.help}};
    for (const auto& [name, value] : values)
      if (value.isValid()) TJOVSettings::GetInstance().WriteBool(kSection, name, value.toBool());
    TPrintPreviewForm form;
    form.ReadPrintPreviewSettings();
    const QRadioButton* radio = c.radio == QString("all")        ? form.ShowAllRadioButton
                                : c.radio == QString("selected") ? form.ShowSelectedRadioButton
                                                                 : form.ShowNotSelectedRadioButton;
    EXPECT_TRUE(radio->isChecked());
    EXPECT_EQ(form.GetPrintPreviewSettings(), c.flags);
  }
}

// The print page, with the client's data in it, stayed in the data-files folder after the preview.
TEST_F(WFPrintPreviewFormTest, ThePrintPageGoesWithThePreview) {
  QString file;
  {
    const auto form = Open();
    file = form->WebBrowser->url().toLocalFile();
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
  }
  EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

TEST_F(WFPrintPreviewFormTest, EveryOptionClickFetchesThePageAgain) {
  // One step done, the others open: the options make a difference.
  auto page = client::CoWFWebBrowser::Create(Manager().ApplicationCom());
  page->OnClickStatusCheckbox(projectId + " CHECK uppdragsbrev", "1", "AB");

  const auto form = Open();
  EXPECT_EQ(form->WebBrowser->url().fileName(), "PrintOutprintres.html");
  EXPECT_TRUE(PageText(*form).contains(test::kCustomer));
  EXPECT_TRUE(PageText(*form).contains("Uppdragsbrevet"));
  EXPECT_TRUE(PageText(*form).contains("Kontoutdrag per bokslutsdagen"));
  webtest::SavePicture(form.get(), "print-preview");

  const struct {
    QAbstractButton* control;
    int flags;
    bool done, open;
  } clicks[] = {
      {form->ShowSelectedRadioButton, 1, true, false},    {form->ShowSelectedRadioButton, 1, true, false},
      {form->ShowNotSelectedRadioButton, 2, false, true}, {form->ShowNotesCheckBox, 6, false, true},
      {form->ZoraHelptextCheckBox, 14, false, true},      {form->ShowAllRadioButton, 15, true, true},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.flags);
    LoadCounter loads(form->WebBrowser->page());
    c.control->click();
    ASSERT_TRUE(loads.WaitBeyond(0)) << "every click fetches, also on the option already chosen";
    EXPECT_EQ(form->GetPrintPreviewSettings(), c.flags);
    EXPECT_EQ(PageText(*form).contains("Uppdragsbrevet"), c.done);
    EXPECT_EQ(PageText(*form).contains("Kontoutdrag per bokslutsdagen"), c.open);
  }
}

TEST_F(WFPrintPreviewFormTest, PrintingWritesThePageIntoThePdfAndKeepsTheOptions) {
  client::CoWFWebBrowser::Create(Manager().ApplicationCom())
      ->OnClickStatusCheckbox(projectId + " CHECK uppdragsbrev", "1", "AB");
  const auto form = Open();
  form->ShowNotesCheckBox->setChecked(true);
  // Printed at once: the print waits for the page of the option just chosen.
  form->ShowNotSelectedRadioButton->click();
  form->OkButton->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  ASSERT_GT(QFileInfo(dialog->file).size(), 0);
  QFile::remove(webtest::PictureFolder() + "/printout.pdf");
  QFile::copy(dialog->file, webtest::PictureFolder() + "/printout.pdf");
  const QString text = PdfText(dialog->file);
  EXPECT_TRUE(text.contains(test::kCustomer)) << text.left(300).toStdString();
  EXPECT_TRUE(text.contains("556036-0793"));
  EXPECT_TRUE(text.contains("Kontoutdrag per bokslutsdagen"));
  EXPECT_FALSE(text.contains("Uppdragsbrevet")) << "the done step is not printed";
  EXPECT_FALSE(text.contains("file:")) << "no header or footer";
  EXPECT_FALSE(text.contains("printres.html")) << "no header or footer";
  EXPECT_FALSE(Stored("ShowSelectedChecknodes", true));
  EXPECT_TRUE(Stored("ShowNotSelectedChecknodes", false));
  EXPECT_TRUE(Stored("ShowNotes", false));
  EXPECT_FALSE(Stored("ShowZoraHelpText", true));
}

TEST_F(WFPrintPreviewFormTest, PrintClickedBeforeTheFirstFetchPrintsThePage) {
  TPrintPreviewForm form;
  form.ProjectId = projectId;
  form.ReportName = "PrintOut";
  form.SetPrintDialog(dialog);
  form.show();
  form.OkButton->click();  // before the event loop has run the form's first fetch
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(PdfText(dialog->file).contains(test::kCustomer));
}

// The preview waits for its page and for the engine's print: a key typed meanwhile was applied at
// once, in the middle of the print. It is kept until the waits are over, as in every wait.
TEST_F(WFPrintPreviewFormTest, AKeyTypedWhileThePreviewWaitsIsAppliedOnceTheWaitIsOver) {
  TPrintPreviewForm form;
  form.ProjectId = projectId;
  form.ReportName = "PrintOut";
  form.SetPrintDialog(dialog);
  form.show();
  QLineEdit field;
  field.show();
  // Typed as the page starts loading, while the print waits for it.
  QObject::connect(form.WebBrowser->page(), &QWebEnginePage::loadStarted, &field,
                   [&field] { QTest::keyClicks(&field, QStringLiteral("a")); });
  form.OkButton->click();  // before the event loop has run the form's first fetch
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(field.text(), QString()) << "applied in the middle of the print";
  EXPECT_TRUE(test::WaitUntil([&] { return field.text() == "a"; }, 2000)) << field.text().toStdString();
}

TEST_F(WFPrintPreviewFormTest, ACancelledOrFailedPrintOrCloseKeepsNoOptions) {
  const test::ScopedRecordingMessages messages;
  const auto form = Open();
  form->ShowSelectedRadioButton->setChecked(true);

  dialog->cancel = true;
  form->OkButton->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(QFileInfo::exists(dialog->file));
  EXPECT_TRUE(messages->shown.isEmpty());

  // A printer that cannot write its file.
  dialog->cancel = false;
  dialog->file = "/nonexistent-folder/workflow.pdf";
  form->OkButton->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(messages->shown, QStringList{"4341 The workflow could not be printed."});

  form->CloseButton->click();
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(dialog->asked, 2);
  EXPECT_FALSE(TRegistry().OpenKeyReadOnly(kKey)) << "nothing was written";
}

}  // namespace
}  // namespace jov
