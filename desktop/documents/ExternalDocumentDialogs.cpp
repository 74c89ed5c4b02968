/*
 * Builds the three modal dialogs for external documents on one shared frame. Each constructor adds
 * labelled fields through AddLabelled. FinishLayout then appends the line and the OK, Cancel and
 * Help buttons, and SetHelpTopic names the help that both the Help button and F1 show. Each static
 * Execute fills a dialog on the stack and runs it modally; it writes the edited values back to the
 * caller's variables or document only when OK closes it. FormDocumentDialogs forwards the
 * DocumentDialogs calls to these Execute functions, with the parent moved to the last argument.
 */
#include "desktop/documents/ExternalDocumentDialogs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/forms/FileDialogs.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/HelpSystem.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

constexpr int kFieldWidth = 380;

// Every field gets the same minimum width, so the field column of each fixed-size dialog is at
// least 380 pixels wide.
QLineEdit* NewEdit(QWidget* parent, const char* name, bool readOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMinimumWidth(kFieldWidth);
  if (readOnly) {
    // A read-only field still shows its whole text and lets it be selected; only typing is
    // refused.
    edit->setReadOnly(true);
    // Tab passes a read-only name by; a click still lets the user select and copy it.
    edit->setFocusPolicy(Qt::ClickFocus);
  }
  return edit;
}

QString DescriptionLabel() { return ResStr("SDocDescriptionOfFile", "&Description of file:"); }

}  // namespace

DocumentDialogBase::DocumentDialogBase(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it, and a
  // label shown or hidden later changes the dialog's size with it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  fields_ = new QVBoxLayout;
  fields_->setSpacing(4);
  layout->addLayout(fields_);
}

QLabel* DocumentDialogBase::AddLabelled(const QString& text, QWidget* field, QWidget* besideField) {
  auto* label = new QLabel(text, this);
  // The buddy makes the label's & mnemonic move the focus to the field; for example, Alt+D on
  // "&Description of file:" focuses the description edit.
  label->setBuddy(field);
  fields_->addWidget(label);
  if (besideField == nullptr) {
    fields_->addWidget(field);
  } else {
    // A widget beside the field shares its row; the stretch factor 1 gives the field all the extra
    // width, and the side widget keeps its own size.
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(besideField);
    fields_->addLayout(row);
  }
  // The spacing separates one label-and-field group from the next.
  fields_->addSpacing(6);
  return label;
}

void DocumentDialogBase::FinishLayout() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // The constructor installed a QVBoxLayout as the dialog's layout, so this cast holds; the line
  // and the buttons land below the fields_ sublayout that was added there.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(line);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  okButton_ = new QPushButton(ResStr("SOkButton", "OK"), this);
  okButton_->setObjectName(QStringLiteral("OKButton"));
  // OK is the default button, so Enter in a line edit accepts the dialog.
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(ResStr("SCancelButton", "Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  helpButton_ = new QPushButton(ResStr("SDocHelp", "&Help"), this);
  helpButton_->setObjectName(QStringLiteral("HelpButton"));
  // Help does not become the default when it has the focus, so Enter still presses OK then.
  helpButton_->setAutoDefault(false);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(helpButton_);
  layout->addLayout(buttons);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  // The topic is read at each click, so a SetHelpTopic called after FinishLayout, as every
  // constructor does, still takes effect.
  connect(helpButton_, &QPushButton::clicked, this, [this] { THelpSystem::ShowHelp(helpTopic_); });
}

void DocumentDialogBase::keyPressEvent(QKeyEvent* event) {
  // Only a bare F1 shows help; Shift+F1 and every other key go on to QDialog, which handles Escape
  // and Enter.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    THelpSystem::ShowHelp(helpTopic_);
    return;
  }
  QDialog::keyPressEvent(event);
}

TExternalDocumentAddFileForm::TExternalDocumentAddFileForm(QWidget* parent) : DocumentDialogBase(parent) {
  setWindowTitle(ResStr("SDocAddFileCaption", "Attach external file"));
  fileNameEdit_ = NewEdit(this, "OriginalFileNameEdit", true);
  AddLabelled(ResStr("SDocOriginalFileName", "&Original file name:"), fileNameEdit_);
  descriptionEdit_ = NewEdit(this, "DescriptionEdit", false);
  AddLabelled(DescriptionLabel(), descriptionEdit_);
  asLinkCheckBox_ = new QCheckBox(ResStr("SDocJustLink", "&Just make a link to the file"), this);
  asLinkCheckBox_->setObjectName(QStringLiteral("AsLinkCheckBox"));
  Fields()->addWidget(asLinkCheckBox_);
  FinishLayout();
  SetHelpTopic(QStringLiteral("AttachExternalFile_DLG"));
  // The focus starts in the description because the file name above it is read-only.
  descriptionEdit_->setFocus();
}

bool TExternalDocumentAddFileForm::Execute(const QString& fileName, QString& description, bool& asLink,
                                           QWidget* parent) {
  TExternalDocumentAddFileForm form(parent);
  form.fileNameEdit_->setText(fileName);
  // An empty description proposes the file's own name: "/home/docs/plan.pdf" shows "plan.pdf"; a
  // non-empty one is shown unchanged.
  form.descriptionEdit_->setText(description.isEmpty() ? QFileInfo(fileName).fileName() : description);
  form.asLinkCheckBox_->setChecked(asLink);
  // On Cancel or close, the caller's description and asLink keep the values they came with.
  if (form.exec() != QDialog::Accepted) return false;
  description = form.descriptionEdit_->text();
  asLink = form.asLinkCheckBox_->isChecked();
  return true;
}

TExternalDocumentEditLinkedDocumentForm::TExternalDocumentEditLinkedDocumentForm(TExternalDocument& document,
                                                                                 QWidget* parent)
    : DocumentDialogBase(parent) {
  setWindowTitle(ResStr("SDocEditLinkedCaption", "Edit linked external document"));
  fileEdit_ = NewEdit(this, "FileEdit", true);
  browseButton_ = new QPushButton(ResStr("SDocBrowse", "&Browse..."), this);
  browseButton_->setObjectName(QStringLiteral("BrowseButton"));
  // Browse never becomes the default, so Enter in either field still presses OK.
  browseButton_->setAutoDefault(false);
  AddLabelled(ResStr("SDocLinkedFile", "&Linked file:"), fileEdit_, browseButton_);
  descriptionEdit_ = NewEdit(this, "DescriptionEdit", false);
  AddLabelled(DescriptionLabel(), descriptionEdit_);
  FinishLayout();
  SetHelpTopic(QStringLiteral("EditLinkedDocument_DLG"));
  fileEdit_->setText(document.FilePath());
  descriptionEdit_->setText(document.Description());
  descriptionEdit_->setFocus();
  connect(browseButton_, &QPushButton::clicked, this, &TExternalDocumentEditLinkedDocumentForm::Browse);
}

void TExternalDocumentEditLinkedDocumentForm::Browse() {
  const QFileInfo current(fileEdit_->text());
  // Offers files of the same kind, by the end of their name, from the link's folder.
  const QString ext = ExtractFileExt(fileEdit_->text()).mid(1);
  FileDialogRequest request;
  request.title = ResStr("SDocReplaceFileCaption", "Replace file / repair link");
  request.filter = QStringLiteral("*%1|*%1").arg(ext);
  // An empty field gives no folder and leaves the start folder to the file dialog; otherwise the
  // current path's folder is offered, even when that file no longer exists.
  request.folder = fileEdit_->text().isEmpty() ? QString() : current.absolutePath();
  const QString chosen = UsedFileDialogs().OpenFile(this, request);
  // An empty answer from a cancelled file dialog keeps the old path.
  if (!chosen.isEmpty()) fileEdit_->setText(chosen);
}

bool TExternalDocumentEditLinkedDocumentForm::Execute(TExternalDocument& document, QWidget* parent) {
  TExternalDocumentEditLinkedDocumentForm form(document, parent);
  if (form.exec() != QDialog::Accepted) return false;
  // The document changes only here, on OK; a Browse followed by Cancel leaves its path as it was.
  document.SetFilePath(form.fileEdit_->text());
  document.SetDescription(form.descriptionEdit_->text());
  return true;
}

TExternalDocumentEditEmbeddedDocumentForm::TExternalDocumentEditEmbeddedDocumentForm(
    TExternalDocument& document, QWidget* parent)
    : DocumentDialogBase(parent) {
  setWindowTitle(ResStr("SDocEditInfoCaption", "Edit info"));
  const bool isUrl = document.Kind() == TExternalDocumentKind::Url;
  // Only a web address's address is editable; for any other kind the name is shown read-only.
  fileNameEdit_ = NewEdit(this, "FileNameEdit", !isUrl);
  // Both labels take the same place; the document's kind shows one of them.
  embeddedLabel_ = new QLabel(ResStr("SDocEmbeddedFile", "&Embedded file:"), this);
  embeddedLabel_->setObjectName(QStringLiteral("EmbeddedLabel"));
  embeddedLabel_->setBuddy(fileNameEdit_);
  urlLabel_ = AddLabelled(ResStr("SDocUrlAddress", "&Url (Internet address):"), fileNameEdit_);
  urlLabel_->setObjectName(QStringLiteral("UrlLabel"));
  // Inserting at index 0 puts the embedded label directly above the URL label that AddLabelled
  // appended; both sit over the same field and both are its buddies.
  Fields()->insertWidget(0, embeddedLabel_);
  embeddedLabel_->setVisible(document.IsEmbedded());
  urlLabel_->setVisible(isUrl);
  descriptionEdit_ = NewEdit(this, "DescriptionEdit", false);
  AddLabelled(ResStr("SDocDescription", "&Description:"), descriptionEdit_);
  FinishLayout();
  SetHelpTopic(document.IsEmbedded() ? QStringLiteral("EditEmbeddedInfo_DLG")
                                     : QStringLiteral("EditUrl_DLG"));
  fileNameEdit_->setText(document.GetDisplayName());
  descriptionEdit_->setText(document.Description());
  // A web address starts in its editable address field; other kinds start in the description.
  if (isUrl) {
    fileNameEdit_->setFocus();
  } else {
    descriptionEdit_->setFocus();
  }
}

bool TExternalDocumentEditEmbeddedDocumentForm::Execute(TExternalDocument& document, QWidget* parent) {
  TExternalDocumentEditEmbeddedDocumentForm form(document, parent);
  if (form.exec() != QDialog::Accepted) return false;
  document.SetDescription(form.descriptionEdit_->text());
  // Only a web address takes the field's text back; for any other kind the field was read-only.
  if (document.Kind() == TExternalDocumentKind::Url) document.SetUrl(form.fileNameEdit_->text());
  return true;
}

bool TExternalDocumentEditEmbeddedDocumentForm::ExecuteNewUrl(QString& url, QString& description,
                                                              QWidget* parent) {
  // A temporary web-address document carries the values through the same Execute, so a new address
  // gets the same labels, help topic and focus. It is freed on return, and the caller's strings
  // change only on OK.
  std::unique_ptr<TExternalDocument> document = TExternalDocument::CreateUrl(url, nullptr);
  document->SetDescription(description);
  if (!Execute(*document, parent)) return false;
  url = document->Url();
  description = document->Description();
  return true;
}

// Each of these four methods forwards to the matching static Execute, with the parent passed last.
bool FormDocumentDialogs::AddFile(QWidget* parent, const QString& fileName, QString& description,
                                  bool& asLink) {
  return TExternalDocumentAddFileForm::Execute(fileName, description, asLink, parent);
}

bool FormDocumentDialogs::EditLinked(QWidget* parent, TExternalDocument& document) {
  return TExternalDocumentEditLinkedDocumentForm::Execute(document, parent);
}

bool FormDocumentDialogs::EditEmbedded(QWidget* parent, TExternalDocument& document) {
  return TExternalDocumentEditEmbeddedDocumentForm::Execute(document, parent);
}

bool FormDocumentDialogs::NewUrl(QWidget* parent, QString& url, QString& description) {
  return TExternalDocumentEditEmbeddedDocumentForm::ExecuteNewUrl(url, description, parent);
}

}  // namespace jov
