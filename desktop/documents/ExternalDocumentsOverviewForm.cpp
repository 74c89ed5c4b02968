/*
 * A modal dialog around a document view frame with Help and Close buttons. It keeps the frame's
 * settings and the dialog's size between uses. Execute builds the form, copies the options into
 * the frame's settings, hands the frame the manager, runs the dialog and then saves the frame's
 * settings under settingsKey_. The size is read when the dialog is shown and written when it
 * closes, under a section formed from "ExternalDocuments" and the key. Every way of closing ends
 * as accepted.
 */
#include "desktop/documents/ExternalDocumentsOverviewForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/documents/ExternalDocumentViewFrame.h"
#include "shared/framework/HelpSystem.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

// These serve as the size for a dialog never stored before and as lower bounds for a stored size.
constexpr int kMinimumWidth = 581;
constexpr int kMinimumHeight = 385;

}  // namespace

TExternalDocumentsOverviewForm::TExternalDocumentsOverviewForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SDocOverviewCaption", "Overview external documents"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(ResStr("SDocOverviewLabel", "External documents tied to the project file:"), this);
  layout->addWidget(label);
  frame_ = new TExternalDocumentViewFrame(this);
  layout->addWidget(frame_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  helpButton_ = new QPushButton(ResStr("SDocOverviewHelp", "&Help"), this);
  helpButton_->setObjectName(QStringLiteral("HelpButton"));
  helpButton_->setAutoDefault(false);
  closeButton_ = new QPushButton(ResStr("SCloseButton", "&Close"), this);
  closeButton_->setObjectName(QStringLiteral("CloseButton"));
  closeButton_->setDefault(true);
  buttons->addWidget(helpButton_);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);
  connect(helpButton_, &QPushButton::clicked, this, [this] { THelpSystem::ShowHelp(helpTopic_); });
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
}

// VisibleGroups is appended to, not replaced; Execute always uses a fresh frame, so the list ends
// equal to the options' list.
void TExternalDocumentsOverviewForm::Setup(const Options& options) {
  TExternalDocumentViewFrameSettings& settings = frame_->GetSettings();
  settings.LevelsInTree = options.levelsInTree;
  settings.VisibleGroups << options.visibleGroups;
  settings.DefaultDirectory = options.defaultDirectory;
  settings.GroupName = options.groupName;
  settings.Metadata = options.metadata;
  settingsKey_ = options.settingsKey;
  helpTopic_ = options.helpTopic;
}

void TExternalDocumentsOverviewForm::Execute(TExternalDocumentManager* manager, const Options& options,
                                             QWidget* parent) {
  TExternalDocumentsOverviewForm form(parent);
  form.Setup(options);
  // Must come after Setup, because SetManager fills the tree with the levels and visible groups
  // just set.
  form.frame_->SetManager(manager);
  form.exec();
  // Saved after exec returns, so a link default or folder changed during the session is kept.
  form.SaveSettings();
}

// A null visibleGroups leaves the list empty, which shows every group.
void TExternalDocumentsOverviewForm::Execute(TExternalDocumentManager* manager, const QString& groupName,
                                             const XmlDocument* metadata, const QString& settingsKey,
                                             int levelsInTree, const QStringList* visibleGroups,
                                             const QString& defaultDirectory, const QString& helpTopic,
                                             QWidget* parent) {
  Options options;
  options.groupName = groupName;
  options.metadata = metadata;
  options.settingsKey = settingsKey;
  options.levelsInTree = levelsInTree;
  if (visibleGroups != nullptr) options.visibleGroups = *visibleGroups;
  options.defaultDirectory = defaultDirectory;
  options.helpTopic = helpTopic;
  Execute(manager, options, parent);
}

// Joined without a separator, e.g. key "Plan" gives "ExternalDocumentsPlan"; an empty key gives
// the same section that Save writes to.
QString TExternalDocumentsOverviewForm::SizeSection() const {
  return QStringLiteral("ExternalDocuments") + settingsKey_;
}

void TExternalDocumentsOverviewForm::SaveSettings() const { frame_->GetSettings().Save(settingsKey_); }

void TExternalDocumentsOverviewForm::showEvent(QShowEvent* event) {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  const int width = settings.ReadInteger(SizeSection(), QStringLiteral("DlgVidth"), kMinimumWidth);
  const int height = settings.ReadInteger(SizeSection(), QStringLiteral("DlgHeight"), kMinimumHeight);
  // The minimum is also a floor here, so a smaller stored size is raised to it.
  resize(std::max(width, kMinimumWidth), std::max(height, kMinimumHeight));
  QDialog::showEvent(event);
  // Focus goes to the tree after the base class has shown the dialog, if the tree is visible.
  if (frame_->TreeView()->isVisible()) frame_->TreeView()->setFocus();
}

// Records the current size on every close, before the base class ends the dialog.
void TExternalDocumentsOverviewForm::done(int result) {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  settings.WriteInteger(SizeSection(), QStringLiteral("DlgVidth"), width());
  settings.WriteInteger(SizeSection(), QStringLiteral("DlgHeight"), height());
  // Escape and the close box close the overview as Close does.
  QDialog::done(result == QDialog::Rejected ? QDialog::Accepted : result);
}

// F1 without modifiers shows the same topic as the Help button; every other key goes to QDialog,
// including Escape, whose rejection done turns into acceptance.
void TExternalDocumentsOverviewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    THelpSystem::ShowHelp(helpTopic_);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace jov
