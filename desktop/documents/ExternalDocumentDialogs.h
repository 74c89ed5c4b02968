#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace jov {

class TExternalDocument;

// The frame shared by the three document dialogs: fields on top, a line, then OK, Cancel and Help;
// F1 shows the same help topic as the Help button.
class DocumentDialogBase : public QDialog {
  Q_OBJECT

 public:
  QPushButton* OKButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* HelpButton() const { return helpButton_; }
  const QString& HelpTopic() const { return helpTopic_; }

 protected:
  explicit DocumentDialogBase(QWidget* parent);
  // Adds a label over a field; the label's mnemonic moves the focus to the field.
  QLabel* AddLabelled(const QString& text, QWidget* field, QWidget* besideField = nullptr);
  // Adds the line and the buttons below the fields; call once after the fields.
  void FinishLayout();
  void SetHelpTopic(const QString& topic) { helpTopic_ = topic; }
  void keyPressEvent(QKeyEvent* event) override;
  QVBoxLayout* Fields() const { return fields_; }

 private:
  QVBoxLayout* fields_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QString helpTopic_;
};

// "Attach external file": the description and the link choice of a file about to be attached.
class TExternalDocumentAddFileForm : public DocumentDialogBase {
  Q_OBJECT

 public:
  explicit TExternalDocumentAddFileForm(QWidget* parent = nullptr);
  // True on OK; Description and AsLink then hold the dialog's values. An empty Description
  // proposes the file's name without its folder.
  static bool Execute(const QString& fileName, QString& description, bool& asLink, QWidget* parent = nullptr);

  QLineEdit* FileNameEdit() const { return fileNameEdit_; }
  QLineEdit* DescriptionEdit() const { return descriptionEdit_; }
  QCheckBox* AsLinkCheckBox() const { return asLinkCheckBox_; }

 private:
  QLineEdit* fileNameEdit_ = nullptr;
  QLineEdit* descriptionEdit_ = nullptr;
  QCheckBox* asLinkCheckBox_ = nullptr;
};

// "Edit linked external document": repairs or replaces the file of a link and edits its description.
class TExternalDocumentEditLinkedDocumentForm : public DocumentDialogBase {
  Q_OBJECT

 public:
  explicit TExternalDocumentEditLinkedDocumentForm(TExternalDocument& document, QWidget* parent = nullptr);
  // True on OK; the document's path and description are then changed.
  static bool Execute(TExternalDocument& document, QWidget* parent = nullptr);

  QLineEdit* FileEdit() const { return fileEdit_; }
  QLineEdit* DescriptionEdit() const { return descriptionEdit_; }
  QPushButton* BrowseButton() const { return browseButton_; }
  void Browse();

 private:
  QLineEdit* fileEdit_ = nullptr;
  QLineEdit* descriptionEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
};

// "Edit info": the description of an embedded document, or the address and description of a web
// address (only the address of a web address may be edited).
class TExternalDocumentEditEmbeddedDocumentForm : public DocumentDialogBase {
  Q_OBJECT

 public:
  explicit TExternalDocumentEditEmbeddedDocumentForm(TExternalDocument& document, QWidget* parent = nullptr);
  // True on OK; the document's description (and a web address's address) are then changed.
  static bool Execute(TExternalDocument& document, QWidget* parent = nullptr);
  // The same dialog for a web address that is not added yet.
  static bool ExecuteNewUrl(QString& url, QString& description, QWidget* parent = nullptr);

  QLabel* EmbeddedLabel() const { return embeddedLabel_; }
  QLabel* UrlLabel() const { return urlLabel_; }
  QLineEdit* FileNameEdit() const { return fileNameEdit_; }
  QLineEdit* DescriptionEdit() const { return descriptionEdit_; }

 private:
  QLabel* embeddedLabel_ = nullptr;
  QLabel* urlLabel_ = nullptr;
  QLineEdit* fileNameEdit_ = nullptr;
  QLineEdit* descriptionEdit_ = nullptr;
};

// The document dialogs as the document view asks for them; tests answer without a display.
class DocumentDialogs {
 public:
  virtual ~DocumentDialogs() = default;
  virtual bool AddFile(QWidget* parent, const QString& fileName, QString& description, bool& asLink) = 0;
  virtual bool EditLinked(QWidget* parent, TExternalDocument& document) = 0;
  virtual bool EditEmbedded(QWidget* parent, TExternalDocument& document) = 0;
  virtual bool NewUrl(QWidget* parent, QString& url, QString& description) = 0;
};

// The dialogs above.
class FormDocumentDialogs : public DocumentDialogs {
 public:
  bool AddFile(QWidget* parent, const QString& fileName, QString& description, bool& asLink) override;
  bool EditLinked(QWidget* parent, TExternalDocument& document) override;
  bool EditEmbedded(QWidget* parent, TExternalDocument& document) override;
  bool NewUrl(QWidget* parent, QString& url, QString& description) override;
};

}  // namespace jov
