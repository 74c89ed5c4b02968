/*
 * Shows the service packs on offer in two checkable lists, critical and recommended, with a
 * header, a "not set up" notice and two link panels. LoadUpdates fills everything from offer_ and
 * runs once in the constructor. It runs again after a download that did not close the form.
 * Ticking an item re-evaluates the Download button. Download backs up each ticked pack's files and
 * hands the addresses to the progress form, and this form closes with Accepted only when that form
 * does. When the form is shown, any empty list gets a disabled notice.
 */
#include "update/forms/UpdateForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/framework/HelpSystem.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/Programs.h"
#include "shared/framework/ResourceStrings.h"
#include "update/common/UpdateSettings.h"
#include "update/download/HttpDownload.h"
#include "update/forms/LabeledLine.h"
#include "update/install/ServicePackFiles.h"

namespace jov {
namespace {

// Holds the item's TServicePack pointer as a void*. The notice item has no such data, so
// TickedPacks skips it.
constexpr int kPackRole = Qt::UserRole;

QString NoUpdatesText() {
  return ResStr("SUpdateNoUpdates", "There are no updates of this type available at this moment.");
}

QLabel* LinkLabel(QWidget* parent) {
  auto* label = new QLabel(parent);  // owned by parent
  label->setTextFormat(Qt::RichText);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

QString LinkHtml(const QString& text) {
  return QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped());
}

}  // namespace

TUpdateForm::TUpdateForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SUpdateCaption", "Update"));
  auto* layout = new QVBoxLayout(this);  // owned by this form

  auto* header = new QFrame(this);
  header->setAutoFillBackground(true);
  header->setStyleSheet(QStringLiteral("background: white"));
  auto* headerLayout = new QVBoxLayout(header);  // owned by header
  HeaderLabel =
      new QLabel(ResStr("SUpdateAvailableFor", "Available service packages for your version of"), header);
  QFont bold = HeaderLabel->font();
  bold.setBold(true);
  HeaderLabel->setFont(bold);
  auto* instruction =
      new QLabel(ResStr("SUpdateInstruction",
                        "Install the updates by checking the boxes next to the update and then click "
                        "the download button."),
                 header);
  instruction->setWordWrap(true);
  headerLayout->addWidget(HeaderLabel);
  headerLayout->addWidget(instruction);
  layout->addWidget(header);

  NotSetUpLabel =
      new QLabel(ResStr("SUpdateNotSetUp",
                        "Service packages cannot be installed on this computer: updates are not set up. "
                        "Contact your system administrator."),
                 this);
  NotSetUpLabel->setWordWrap(true);
  layout->addWidget(NotSetUpLabel);

  NewReleasePanel = new QWidget(this);
  auto* newRelease = new QVBoxLayout(NewReleasePanel);  // owned by the panel
  NewReleaseHeader = new QLabel(NewReleasePanel);
  NewReleaseHeader->setFont(bold);
  NewReleaseMessage = new QLabel(NewReleasePanel);
  NewReleaseMessage->setWordWrap(true);
  NewReleaseLink = LinkLabel(NewReleasePanel);
  newRelease->addWidget(NewReleaseHeader);
  newRelease->addWidget(NewReleaseMessage);
  newRelease->addWidget(NewReleaseLink);
  layout->addWidget(NewReleasePanel);

  NextYearPanel = new QWidget(this);
  auto* nextYear = new QHBoxLayout(NextYearPanel);  // owned by the panel
  NextYearMessage = new QLabel(NextYearPanel);
  NextYearLink = LinkLabel(NextYearPanel);
  nextYear->addWidget(NextYearMessage);
  nextYear->addWidget(NextYearLink);
  nextYear->addStretch();
  layout->addWidget(NextYearPanel);

  // Each list gets a heading line and the Button colour as its background. Its itemChanged signal
  // re-evaluates the Download button whenever a box is ticked or unticked.
  const auto list = [&](TLabeledLine*& line, QListWidget*& box, const QString& caption) {
    line = new TLabeledLine(caption, this);
    box = new QListWidget(this);
    box->setWordWrap(true);
    box->setFrameShape(QFrame::NoFrame);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    box->setPalette(colours);
    box->setMinimumHeight(75);
    layout->addWidget(line);
    layout->addWidget(box);
    connect(box, &QListWidget::itemChanged, this, &TUpdateForm::UpdateDownloadButton);
  };
  list(CriticalLine, CriticalList, ResStr("SUpdateCritical", "Critical updates"));
  list(RecommendedLine, RecommendedList, ResStr("SUpdateRecommended", "Recommended updates"));

  auto* buttons = new QHBoxLayout();  // owned by the layout below
  DownloadButton = new QPushButton(ResStr("SUpdateDownload", "Download"), this);
  CloseButton = new QPushButton(ResStr("SUpdateClose", "Close"), this);
  HelpButton = new QPushButton(ResStr("SUpdateHelp", "&Help"), this);
  buttons->addStretch();
  buttons->addWidget(DownloadButton);
  buttons->addWidget(CloseButton);
  buttons->addWidget(HelpButton);
  layout->addLayout(buttons);
  DownloadButton->setEnabled(false);
  connect(DownloadButton, &QPushButton::clicked, this, &TUpdateForm::UpdateButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this,
          [] { THelpSystem::ShowHelp(QStringLiteral("QDABUpdate")); });
  connect(NewReleaseLink, &QLabel::linkActivated, this, [this] { LinkClick(true); });
  connect(NextYearLink, &QLabel::linkActivated, this, [this] { LinkClick(false); });
  resize(540, 460);

  // Loading starts before the form is shown. When it fails, CheckFailed is set for the caller, and
  // the lists and panels stay empty and hidden.
  LoadUpdates();
}

void TUpdateForm::LoadUpdates() {
  // Load is told to ask for connection types 0 and 1; only type 2, use without asking, passes
  // false.
  bool ask = TInternetSettingsFrame::GetConnectionType() != 2;
  NewReleasePanel->hide();
  NextYearPanel->hide();
  // A reload clears both lists and never asks, whatever the connection type.
  if (loaded_) {
    CriticalList->clear();
    RecommendedList->clear();
    ask = false;
  }
  loaded_ = true;
  // On failure, the lists cleared above stay empty, so ArrangeLists later puts the notice in them.
  if (!offer_.Load(ask)) {
    CheckFailed = true;
    return;
  }
  NotSetUpLabel->setVisible(!offer_.setUp);
  FillList(CriticalList, offer_.critical);
  FillList(RecommendedList, offer_.recommended);
  const auto showPanel = [](const UpdateOffer::LinkPanel& panel, QWidget* widget, QLabel* message,
                            QLabel* link) {
    widget->setVisible(panel.visible);
    message->setText(panel.message);
    link->setText(LinkHtml(panel.linkText));
  };
  showPanel(offer_.newRelease, NewReleasePanel, NewReleaseMessage, NewReleaseLink);
  NewReleaseHeader->setText(offer_.newRelease.header);
  showPanel(offer_.nextYear, NextYearPanel, NextYearMessage, NextYearLink);
  // This is needed because FillList blocks itemChanged, so the button would otherwise keep its old
  // state.
  UpdateDownloadButton();
}

void TUpdateForm::FillList(QListWidget* list, const std::vector<UpdateOffer::Item>& items) {
  // Without the blocker, each setCheckState would fire itemChanged and recompute the button once
  // per item.
  const QSignalBlocker quiet(list);
  list->clear();
  // Re-enables a list that ArrangeLists disabled while it was empty.
  list->setEnabled(true);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* item = new QListWidgetItem(items[i].text, list);  // owned by the list
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // The list keeps only the pointer; the item does not own the pack.
    item->setData(kPackRole, QVariant::fromValue(static_cast<void*>(items[i].pack)));
  }
}

// Runs when the form is shown and after a reload. An empty list gets one item with no flags, so it
// can be neither ticked nor selected, and the list itself is disabled.
void TUpdateForm::ArrangeLists() {
  for (QListWidget* list : {CriticalList, RecommendedList}) {
    if (list->count() > 0) continue;
    const QSignalBlocker quiet(list);
    auto* item = new QListWidgetItem(NoUpdatesText(), list);  // owned by the list
    item->setFlags(Qt::NoItemFlags);
    // Read as a notice, not as a greyed-out choice.
    item->setForeground(palette().color(QPalette::WindowText));
    list->setEnabled(false);
  }
}

void TUpdateForm::showEvent(QShowEvent* event) {
  ArrangeLists();
  QDialog::showEvent(event);
}

void TUpdateForm::keyPressEvent(QKeyEvent* event) {
  // Plain F1 opens the same help topic as the Help button. Every other key, Esc included, goes to
  // QDialog.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    THelpSystem::ShowHelp(QStringLiteral("QDABUpdate"));
    return;
  }
  QDialog::keyPressEvent(event);
}

// Critical packs come first, then recommended ones, each in list order.
std::vector<TServicePack*> TUpdateForm::TickedPacks() const {
  std::vector<TServicePack*> packs;
  for (const QListWidget* list : {CriticalList, RecommendedList})
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      if (item->checkState() == Qt::Checked && item->data(kPackRole).isValid())
        packs.push_back(static_cast<TServicePack*>(item->data(kPackRole).value<void*>()));
    }
  return packs;
}

bool TUpdateForm::AnyChecked() const { return !TickedPacks().empty(); }

// Download needs both set-up updates and at least one ticked pack.
void TUpdateForm::UpdateDownloadButton() { DownloadButton->setEnabled(offer_.setUp && AnyChecked()); }

void TUpdateForm::UpdateButtonClick() {
  const std::vector<TServicePack*> ticked = TickedPacks();
  // The button is normally disabled here, but the click path still checks for itself.
  if (ticked.empty()) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kNoServicePackagesSelected,
                          msg::NoServicePackagesSelected());
    return;
  }
  {
    // The backups belong to the run: unless the updater takes them, they go with its form, before
    // the offer is fetched again.
    TUpdateProgressForm progress(this);
    for (const TServicePack* pack : ticked) {
      // A pack whose files cannot be backed up is reported and left out. The other packs still go
      // ahead.
      if (progress.Files.Backup(GetServicePackFileNames(*pack)))
        progress.Urls.push_back(DownloadOf(*pack));
      else
        TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kBackupFailed,
                              msg::BackupFailed(pack->ExternalDescription));
    }
    if (!progress.Urls.empty()) {
      const TBeforeInstallEvent& before = TJovUpdateSettings::GetInstance().OnBeforeInstall;
      // A before-install handler that returns false ends the click here, with no reload, so the
      // ticks stay as they were.
      if (before && !before()) return;
      // Accepting closes this form, and the result test below then skips the reload.
      if (progress.exec() == QDialog::Accepted) accept();
    }
  }
  // A program that is ending fetches nothing more: the form was closed with it.
  if (result() != QDialog::Accepted && !ProgramEnd::Ending()) {
    LoadUpdates();
    ArrangeLists();
  }
}

void TUpdateForm::LinkClick(bool newRelease) {
  // Link kind 1 explains that the installer must be saved and run, then opens the installer
  // address: the current release for the new-release panel, the new year's otherwise. Any other
  // kind opens the support page from both panels.
  const TServicePackages& p = *offer_.packages;
  const UpdateOffer::LinkPanel& panel = newRelease ? offer_.newRelease : offer_.nextYear;
  if (panel.linkKind == 1) {
    const QString& title = TJovUpdateSettings::GetInstance().Title;
    TJOVMessages::ShowMsg(TJOVMessageKind::Information,
                          newRelease ? msg::kSaveAndRunInstaller : msg::kSaveAndRunInstallerAlt,
                          msg::SaveAndRunInstaller(title));
    ShellOpenUrl(newRelease ? p.CurrentReleaseApplicationFileAddress : p.NewYearApplicationFileAddress);
  } else {
    ShellOpenUrl(p.CurrentReleaseApplicationSupportPageAddress);
  }
}

}  // namespace jov
