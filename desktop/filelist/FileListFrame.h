#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "shared/storage/StorageMetaData.h"

class QFrame;
class QLabel;
class QToolButton;
class QTreeView;

namespace jov {

class FileMask;
class FileListModel;
struct FileToCheck;

// One storage file found by the list.
class TFileInfo {
 public:
  TFileInfo(QString folder, const QFileInfo& entry);
  TFileInfo(QString folder, QString name, QDateTime date, bool readOnly);
  TFileInfo(QString folder, QString name, QDateTime date, bool readOnly, TStorageMetaData metadata);
  virtual ~TFileInfo() = default;

  QString FullName() const { return Folder + Name; }

  QString Name;
  QString Folder;  // with its trailing delimiter
  bool ReadOnly = false;
  QDateTime Date;
  QString Description;
  bool Locked = false;
  bool HasMetadata = false;
  int StateImage = 0;  // 2 readable storage file, 3 a file that cannot be opened
  TStorageMetaData Metadata;
  // The name as the folder holds it when it is not valid in the file-name encoding: Name shows it
  // with replacement characters, so only these bytes reach the file.
  QByteArray UndecodedName;
};

// An extra column showing one metadata value.
struct TFileListColumn {
  QString Key;
  int Position = 0;
  QString Caption;
  int Width = 80;
  std::function<int(const QString& value1, const QString& value2)> OnCompare;
  std::function<QString(const QString& value)> OnFormat;
};
using TArrayOfFileListColumns = std::vector<TFileListColumn>;

// Makes the file info of a found file, or none to skip it.
using TOnCreateFileInfoEvent =
    std::function<std::unique_ptr<TFileInfo>(const QString& folder, const QFileInfo& entry)>;

// The storage files of a folder (and its sub-folders) for one or more masks, each checked and
// shown with its description, name, folder, date and extra metadata columns. A scan shows its
// progress over the list and yields to the event loop now and then, so that it can be cancelled.
class TFileListFrame : public QWidget {
  Q_OBJECT
 public:
  enum { kStateReadable = 2, kStateCannotOpen = 3 };
  enum { kDescriptionColumn = 0, kNameColumn = 1, kPathColumn = 2, kDateColumn = 3 };

  struct TSortData {
    int ColumnId = -1;
    int ColumnIndex = -1;
    bool Ascending = true;
    TFileListColumn Column;
    bool IsExtraColumn = false;
  };

  explicit TFileListFrame(QWidget* parent = nullptr);
  ~TFileListFrame() override;

  void SetPath(const QString& path);
  void SetMask(const QString& mask);
  void SetSubDirs(bool subDirs);
  void SetAutomaticUpdate(bool automaticUpdate) { automaticUpdate_ = automaticUpdate; }
  void SetShowFileDescription(bool show);
  void SetShowFileStatus(bool show);
  void SetColumns(const TArrayOfFileListColumns& columns);
  void SetOnCreateFileInfo(TOnCreateFileInfoEvent event) { onCreateFileInfo_ = std::move(event); }
  const QString& Path() const { return path_; }
  const QString& Mask() const { return mask_; }
  bool SubDirs() const { return subDirs_; }
  bool AutomaticUpdate() const { return automaticUpdate_; }
  bool ShowFileDescription() const { return showFileDescription_; }
  bool ShowFileStatus() const { return showFileStatus_; }

  int Count() const { return static_cast<int>(files_.size()); }
  const TFileInfo& File(int index) const { return *files_.at(static_cast<size_t>(index)); }
  // The full name of the selected row's file; empty without a selection.
  QString SelectedFileName() const;
  // The selected row's file info; none without a selection.
  const TFileInfo* SelectedFile() const;
  bool HasSelection() const;
  void ClearSelection();

  // Rescans. Called while a scan runs (the scan yields to the event loop), it stops that scan and
  // scans again once it has ended.
  void Refresh();
  bool Cancelled() const { return cancelled_; }
  bool Refreshing() const { return refreshing_; }
  // Stops a running scan at its next check.
  void Cancel() { cancelled_ = true; }

  // Sorts by a column as a click on its header does.
  void SortByColumn(int column);
  const TSortData& SortData() const { return sort_; }

  QTreeView* ListView;
  QFrame* UpdateMsgPanel;
  QToolButton* CancelSpeedButton;

 signals:
  void Clicked();
  void DoubleClicked();
  void SelectionChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Leftovers;
  void RunRefresh();
  bool ScanFolders(const QString& folder, QStringList& folders);
  // The plain files of the folders.
  bool FindFiles(const QStringList& folders, std::vector<FileToCheck>& found);
  // The file infos of the files that a mask matches through OnCreateFileInfo, on the window's thread.
  bool MakeFileInfos(const std::vector<FileToCheck>& found, const std::vector<FileMask>& masks);
  // The storage check of the files that a mask matches, on worker threads while the window stays free.
  bool CheckFiles(std::vector<FileToCheck> found, std::vector<FileMask> masks, Leftovers& leftovers);
  void CountFiles(int count);
  // Lets the window breathe; false when the frame has gone meanwhile.
  bool Yield();
  void ShowProgress(const QString& text);
  // Whether a new count may be shown yet.
  bool ProgressDue() const;
  void SortFiles();
  void Fill();
  // The name and the date show whole; the folder takes the room that is left.
  void FitColumns();
  void FitPathColumn();
  void CenterPanel();

  FileListModel* model_;  // owned through the QObject tree
  QLabel* progressLabel_;
  QIcon images_[4];
  std::vector<std::unique_ptr<TFileInfo>> files_;
  QString path_;
  QString mask_;
  bool subDirs_ = false;
  bool automaticUpdate_ = false;
  bool showFileDescription_ = true;
  bool showFileStatus_ = false;
  TArrayOfFileListColumns columns_;
  bool firstFill_ = true;
  bool cancelled_ = false;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  TSortData sort_;
  TOnCreateFileInfoEvent onCreateFileInfo_;
  int folderCount_ = 0;
  int fileCount_ = 0;
  qint64 lastYieldMs_ = 0;
  qint64 lastProgressMs_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The frame as one control that forms place: forwards its settings to the frame.
class TFileListFrameComponent : public QWidget {
  Q_OBJECT
 public:
  explicit TFileListFrameComponent(QWidget* parent = nullptr);
  TFileListFrame& Frame() { return *frame_; }
  const TFileListFrame& Frame() const { return *frame_; }

  void SetPath(const QString& path) { frame_->SetPath(path); }
  void SetMask(const QString& mask) { frame_->SetMask(mask); }
  void SetSubDirs(bool subDirs) { frame_->SetSubDirs(subDirs); }
  void SetAutomaticUpdate(bool automaticUpdate) { frame_->SetAutomaticUpdate(automaticUpdate); }
  void SetShowFileDescription(bool show) { frame_->SetShowFileDescription(show); }
  void SetShowFileStatus(bool show) { frame_->SetShowFileStatus(show); }
  void SetColumns(const TArrayOfFileListColumns& columns) { frame_->SetColumns(columns); }
  void SetOnCreateFileInfo(TOnCreateFileInfoEvent event) { frame_->SetOnCreateFileInfo(std::move(event)); }
  int Count() const { return frame_->Count(); }
  QString SelectedFileName() const { return frame_->SelectedFileName(); }
  const TFileInfo* SelectedFile() const { return frame_->SelectedFile(); }
  bool HasSelection() const { return frame_->HasSelection(); }
  void ClearSelection() { frame_->ClearSelection(); }
  void Refresh() { frame_->Refresh(); }

 signals:
  void Clicked();
  void DoubleClicked();

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  TFileListFrame* frame_;  // owned through the QObject tree
};

}  // namespace jov
