#pragma once

#include <QDialog>
#include <vector>

#include "update/check/UpdateOffer.h"
#include "update/forms/UpdateProgressForm.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace jov {

class TLabeledLine;

// Offers the packs for the installed version, the newest release and the next year's application;
// Download backs up, downloads and hands the ticked packs to the updater. Ends with Accepted only
// when the updater was started.
class TUpdateForm : public QDialog {
  Q_OBJECT

 public:
  explicit TUpdateForm(QWidget* parent = nullptr);

  // Fetches the offer again (asking first on a first load unless the Internet may be used freely).
  void LoadUpdates();
  void ArrangeLists();
  bool AnyChecked() const;
  void UpdateButtonClick();

  const UpdateOffer& Offer() const { return offer_; }
  bool CheckFailed = false;

  QLabel* HeaderLabel;
  QLabel* NotSetUpLabel;
  QWidget* NewReleasePanel;
  QLabel* NewReleaseHeader;
  QLabel* NewReleaseMessage;
  QLabel* NewReleaseLink;
  QWidget* NextYearPanel;
  QLabel* NextYearMessage;
  QLabel* NextYearLink;
  TLabeledLine* CriticalLine;
  TLabeledLine* RecommendedLine;
  QListWidget* CriticalList;
  QListWidget* RecommendedList;
  QPushButton* DownloadButton;
  QPushButton* CloseButton;
  QPushButton* HelpButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillList(QListWidget* list, const std::vector<UpdateOffer::Item>& items);
  void UpdateDownloadButton();
  void LinkClick(bool newRelease);
  std::vector<TServicePack*> TickedPacks() const;

  UpdateOffer offer_;
  bool loaded_ = false;
};

}  // namespace jov
