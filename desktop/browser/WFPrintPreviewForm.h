#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <set>

class QCheckBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class QWebEngineView;

namespace jov {

class TNulWBContainer;
class WorkflowWebPage;

// The system's print dialog; tests replace it.
class IPrintDialog {
 public:
  virtual ~IPrintDialog() = default;
  // Lets the user choose printer and pages; false when cancelled.
  virtual bool ChoosePrinter(QPrinter& printer, QWidget* parent) = 0;
};

// "Workflow print preview": the project's print page with four display options, fetched again on
// every option click, printed through the print dialog without header or footer. The options are
// kept in the settings section "WorkflowPreviewForm" once the page is printed. A failed print
// leaves the preview open with a message; a cancelled print dialog changes nothing.
class TPrintPreviewForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintPreviewForm(QWidget* parent = nullptr);
  ~TPrintPreviewForm() override;

  // Shows the preview modally; true when the page was printed.
  static bool Execute(const QString& ProjectId, const QString& ReportName);

  // The option flags for the server: bit 0 done steps, bit 1 open steps, bit 2 notes, bit 3 help.
  int GetPrintPreviewSettings() const;
  void ReadPrintPreviewSettings();
  void WritePrintPreviewSettings();
  // Fetches the print page with the options chosen and shows it; raises the server's message.
  void RefreshPreview();
  // Prints the page shown (the "&Print" button).
  void OkButtonClick();

  void SetPrintDialog(std::shared_ptr<IPrintDialog> dialog) { printDialog_ = std::move(dialog); }

  QString ProjectId;
  QString ReportName;

  QWebEngineView* WebBrowser;
  QRadioButton* ShowAllRadioButton;
  QRadioButton* ShowSelectedRadioButton;
  QRadioButton* ShowNotSelectedRadioButton;
  QCheckBox* ShowNotesCheckBox;
  QCheckBox* ZoraHelptextCheckBox;
  QPushButton* OkButton;
  QPushButton* CloseButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void FormShow();
  void ClickEvent();
  // Waits until the page shown has finished loading; false when it did not load.
  bool WaitForPage();
  // Prints the page on the chosen printer, a PDF file through the engine's own PDF; true when done.
  bool Print(QPrinter& printer);
  void SetBusy(bool busy);

  std::unique_ptr<TNulWBContainer> host_;
  WorkflowWebPage* page_;
  std::shared_ptr<IPrintDialog> printDialog_;
  bool shown_ = false;
  bool formShown_ = false;
  bool loading_ = false;
  bool loaded_ = false;
  bool printing_ = false;
  // The page files the server wrote for this preview: they hold the client's data and go with it.
  std::set<QString> pageFiles_;
};

}  // namespace jov
