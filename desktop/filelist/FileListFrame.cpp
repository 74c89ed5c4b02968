#include "desktop/filelist/FileListFrame.h"

#include <dirent.h>

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "desktop/filelist/FileListChecks.h"
#include "desktop/filelist/FileListModel.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/ScreenCursor.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {

namespace {

// Besides every 50th item, the scan yields when this long has passed, so that a slow disk never
// freezes the window between two checks.
constexpr qint64 kMaxBusyMs = 40;
// A count is shown at most this often: faster changes are never seen, and each costs a layout of
// the text and a paint.
constexpr qint64 kProgressIntervalMs = 15;
// Old rows freed at a time while the checks run: well under a millisecond.
constexpr size_t kLeftoversSlice = 500;

QElapsedTimer& Clock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock;
}

QCollator& CaseInsensitiveCollator() {
  static QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

int CompareText(const QString& a, const QString& b) {
  if (a == b) return 0;
  return CaseInsensitiveCollator().compare(a, b);
}

// The plain files of a folder that are not hidden, straight from the directory: a scan of many
// files must not pay for a file-info object and a stat per name it then skips.
void AddPlainFiles(const QString& folder, std::vector<FileToCheck>& found) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
    const QByteArray raw(entry->d_name);
    QString name = QFile::decodeName(raw);
    QByteArray undecoded;
    if (QFile::encodeName(name) != raw) {
      undecoded = raw;
    } else if (entry->d_type != DT_REG && !QFileInfo(folder + name).isFile()) {
      continue;
    }
    found.push_back({folder, std::move(name), std::move(undecoded)});
  }
  ::closedir(dir);
}

}  // namespace

// The file infos of the last refresh: with many files, freeing them costs as much as checking a
// good part of the new ones, so it is done while the checks run.
class TFileListFrame::Leftovers {
 public:
  explicit Leftovers(std::vector<std::unique_ptr<TFileInfo>> files) : files_(std::move(files)) {}
  // Frees a slice; false when nothing was left to free.
  bool ReleaseSome() {
    if (files_.empty()) return false;
    for (size_t i = 0; i < kLeftoversSlice && !files_.empty(); ++i) files_.pop_back();
    return true;
  }

 private:
  std::vector<std::unique_ptr<TFileInfo>> files_;
};

TFileInfo::TFileInfo(QString folder, QString name, QDateTime date, bool readOnly)
    : Name(std::move(name)), Folder(std::move(folder)), ReadOnly(readOnly), Date(std::move(date)) {}

TFileInfo::TFileInfo(QString folder, QString name, QDateTime date, bool readOnly, TStorageMetaData metadata)
    : Name(std::move(name)),
      Folder(std::move(folder)),
      ReadOnly(readOnly),
      Date(std::move(date)),
      Metadata(std::move(metadata)) {}

TFileInfo::TFileInfo(QString folder, const QFileInfo& entry)
    : Name(entry.fileName()),
      Folder(std::move(folder)),
      ReadOnly((entry.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) == 0),
      Date(entry.lastModified()) {}

TFileListFrame::TFileListFrame(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);  // owned by this frame, as every child below
  layout->setContentsMargins(0, 0, 0, 0);
  ListView = new QTreeView(this);
  model_ = new FileListModel(files_, columns_, this);
  model_->SetCaptions({ResStr("SFileListDescription", "Description"), ResStr("SFileListFilename", "Filename"),
                       ResStr("SFileListPath", "Path"), ResStr("SFileListDate", "Date")});
  ListView->setModel(model_);
  ListView->setRootIsDecorated(false);
  ListView->setItemsExpandable(false);
  ListView->setUniformRowHeights(true);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setAllColumnsShowFocus(true);
  ListView->setSortingEnabled(false);
  const int widths[] = {160, 200, 200, 70};
  for (int i = 0; i < 4; ++i) ListView->setColumnWidth(i, widths[i]);
  ListView->header()->setSectionsClickable(true);
  ListView->header()->setStretchLastSection(false);
  // The folder's column takes what the list's width leaves (FitPathColumn).
  ListView->viewport()->installEventFilter(this);
  layout->addWidget(ListView);
  connect(ListView->header(), &QHeaderView::sectionClicked, this, &TFileListFrame::SortByColumn);
  connect(ListView, &QTreeView::clicked, this, &TFileListFrame::Clicked);
  connect(ListView, &QTreeView::doubleClicked, this, &TFileListFrame::DoubleClicked);
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFileListFrame::SelectionChanged);

  UpdateMsgPanel = new QFrame(this);
  UpdateMsgPanel->setFrameShape(QFrame::StyledPanel);
  UpdateMsgPanel->setAutoFillBackground(true);
  auto* panelLayout = new QHBoxLayout(UpdateMsgPanel);
  progressLabel_ = new QLabel(UpdateMsgPanel);
  progressLabel_->setTextFormat(Qt::PlainText);
  CancelSpeedButton = new QToolButton(UpdateMsgPanel);
  CancelSpeedButton->setText(ResStr("SFileListCancel", "Cancel"));
  CancelSpeedButton->setAutoRaise(true);
  panelLayout->addWidget(progressLabel_, 1);
  panelLayout->addWidget(CancelSpeedButton);
  UpdateMsgPanel->resize(320, 48);
  // Of fixed size, the label takes each new count with a repaint and no new layout of the panel.
  const QMargins margins = panelLayout->contentsMargins();
  progressLabel_->setFixedSize(
      std::max(0, UpdateMsgPanel->width() - margins.left() - margins.right() -
                      std::max(0, panelLayout->spacing()) - CancelSpeedButton->sizeHint().width()),
      progressLabel_->fontMetrics().height());
  UpdateMsgPanel->hide();
  connect(CancelSpeedButton, &QToolButton::clicked, this, &TFileListFrame::Cancel);

  images_[kStateReadable] = style()->standardIcon(QStyle::SP_FileIcon);
  images_[kStateCannotOpen] = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  model_->SetStateImages(images_, static_cast<int>(std::size(images_)));
}

TFileListFrame::~TFileListFrame() {
  // A scan that yields to the event loop learns that its frame has gone.
  *alive_ = false;
  // The rows refer to the file infos, which go before the model. The dialog listening to the
  // selection is usually half destroyed by now (this frame is its child): clearing tells no one.
  blockSignals(true);
  model_->Clear();
}

void TFileListFrame::SetPath(const QString& path) {
  path_ = path;
  if (automaticUpdate_) Refresh();
}

void TFileListFrame::SetMask(const QString& mask) {
  mask_ = mask;
  if (automaticUpdate_) Refresh();
}

void TFileListFrame::SetSubDirs(bool subDirs) {
  subDirs_ = subDirs;
  if (automaticUpdate_) Refresh();
}

void TFileListFrame::SetShowFileDescription(bool show) {
  if (show == showFileDescription_) return;
  showFileDescription_ = show;
  ListView->setColumnWidth(kDescriptionColumn, show ? 160 : 0);
  model_->SetShowDescription(show);
}

void TFileListFrame::SetShowFileStatus(bool show) {
  showFileStatus_ = show;
  model_->SetShowStatus(show);
}

void TFileListFrame::SetColumns(const TArrayOfFileListColumns& columns) {
  columns_ = columns;
  Refresh();
}

QString TFileListFrame::SelectedFileName() const {
  const TFileInfo* file = SelectedFile();
  return file != nullptr ? file->FullName() : QString();
}

const TFileInfo* TFileListFrame::SelectedFile() const {
  if (!HasSelection()) return nullptr;
  const int index = model_->FileIndex(ListView->selectionModel()->selectedRows().first().row());
  return files_[static_cast<size_t>(index)].get();
}

bool TFileListFrame::HasSelection() const {
  const QModelIndexList selected = ListView->selectionModel()->selectedRows();
  return !selected.isEmpty() && model_->FileIndex(selected.first().row()) >= 0;
}

void TFileListFrame::ClearSelection() {
  ListView->clearSelection();
  ListView->setCurrentIndex(QModelIndex());
}

void TFileListFrame::Refresh() {
  if (refreshing_) {
    // The running scan holds the list; it stops at its next check and the scan starts over.
    refreshAgain_ = true;
    cancelled_ = true;
    return;
  }
  const std::shared_ptr<bool> alive = alive_;
  do {
    refreshAgain_ = false;
    RunRefresh();
    if (!*alive) return;
  } while (refreshAgain_);
}

void TFileListFrame::RunRefresh() {
  const std::shared_ptr<bool> alive = alive_;
  refreshing_ = true;
  UpdateMsgPanel->show();
  UpdateMsgPanel->raise();
  CenterPanel();
  PushScreenCursor(Qt::WaitCursor);
  ListView->setUpdatesEnabled(false);
  // However the scan ends, an error included, the cursor comes back, and a frame that is still
  // there gets its list back and can scan again.
  struct Restore {
    TFileListFrame& frame;
    const std::shared_ptr<bool>& alive;
    ~Restore() {
      PopScreenCursor();
      if (!*alive) return;
      frame.ListView->setUpdatesEnabled(true);
      frame.UpdateMsgPanel->hide();
      frame.refreshing_ = false;
    }
  } restore{*this, alive};
  model_->Clear();
  Leftovers leftovers(std::move(files_));
  files_.clear();
  folderCount_ = 0;
  fileCount_ = 0;
  cancelled_ = false;
  lastYieldMs_ = Clock().elapsed();

  const QStringList masks = SplitMasks(mask_);
  QStringList folders;
  const QString base = WithSeparator(path_);
  const bool scanned = !subDirs_ || ScanFolders(base, folders);
  if (!*alive) return;
  if (!subDirs_) folders << base;
  cancelled_ = !scanned;
  if (!cancelled_) {
    // Each file is matched against every mask, so that a file that two masks match is listed once.
    std::vector<FileMask> fileMasks;
    for (const QString& mask : masks) fileMasks.emplace_back(mask);
    std::vector<FileToCheck> found;
    bool finished = FindFiles(folders, found);
    if (finished && *alive)
      finished = onCreateFileInfo_ ? MakeFileInfos(found, fileMasks)
                                   : CheckFiles(std::move(found), std::move(fileMasks), leftovers);
    if (!*alive) return;
    cancelled_ = !finished;
  }
  SortFiles();
  Fill();
  if (model_->rowCount() > 0) ListView->setCurrentIndex(model_->index(0, 0));
}

bool TFileListFrame::Yield() {
  const std::shared_ptr<bool> alive = alive_;
  QCoreApplication::processEvents();
  if (!*alive) return false;
  lastYieldMs_ = Clock().elapsed();
  return true;
}

void TFileListFrame::ShowProgress(const QString& text) {
  // Painted at the scan's next pass of the event loop: a paint per update would cost more than
  // the checks between two updates.
  progressLabel_->setText(text);
  lastProgressMs_ = Clock().elapsed();
}

bool TFileListFrame::ProgressDue() const {
  return Clock().elapsed() - lastProgressMs_ >= kProgressIntervalMs;
}

bool TFileListFrame::ScanFolders(const QString& folder, QStringList& folders) {
  folders << folder;
  ++folderCount_;
  if (folderCount_ == 1 || (folderCount_ % 25 == 0 && ProgressDue()))
    ShowProgress(ResStr("SFileListFoundFolders", "Found %1 folders.").arg(folderCount_));
  // Linked folders are not followed: a link back up the tree would never end.
  const QStringList subFolders =
      QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  for (const QString& sub : subFolders) {
    if (!ScanFolders(folder + sub + '/', folders)) return false;
    if (folderCount_ % 50 == 0 || Clock().elapsed() - lastYieldMs_ > kMaxBusyMs) {
      if (!Yield() || cancelled_) return false;
    }
  }
  return true;
}

bool TFileListFrame::FindFiles(const QStringList& folders, std::vector<FileToCheck>& found) {
  for (const QString& folder : folders) {
    AddPlainFiles(folder, found);
    if (Clock().elapsed() - lastYieldMs_ > kMaxBusyMs) {
      if (!Yield() || cancelled_) return false;
    }
  }
  return true;
}

bool TFileListFrame::MakeFileInfos(const std::vector<FileToCheck>& found,
                                   const std::vector<FileMask>& masks) {
  int enumerated = 0;
  for (const FileToCheck& file : found) {
    if (!MatchesAnyMask(masks, file.Name)) continue;
    const bool check = enumerated % 50 == 0;
    ++enumerated;
    if (std::unique_ptr<TFileInfo> info =
            onCreateFileInfo_(file.Folder, QFileInfo(file.Folder + file.Name))) {
      files_.push_back(std::move(info));
      CountFiles(fileCount_ + 1);
    }
    if (check || Clock().elapsed() - lastYieldMs_ > kMaxBusyMs) {
      if (!Yield() || cancelled_) return false;
    }
  }
  return true;
}

bool TFileListFrame::CheckFiles(std::vector<FileToCheck> found, std::vector<FileMask> masks,
                                Leftovers& leftovers) {
  if (found.empty()) return true;
  // The settings are read here, once, and not on the workers.
  FileListChecks checks(std::move(found), std::move(masks), CurrentScrambleTable(),
                        ResStr("SFileListCannotOpen", " - Open - "));
  // The window has its turn at the first file, as with a scan on this thread.
  if (!Yield()) return false;
  for (;;) {
    if (cancelled_) {
      checks.Cancel();
      break;
    }
    const bool ended = leftovers.ReleaseSome() ? checks.WaitFor(0) : checks.WaitFor(kProgressIntervalMs);
    if (ended) break;
    if (checks.Listed() != fileCount_) CountFiles(checks.Listed());
    if (Clock().elapsed() - lastYieldMs_ >= kProgressIntervalMs && !Yield()) return false;
  }
  files_ = checks.TakeResults();
  fileCount_ = Count();
  return !cancelled_;
}

void TFileListFrame::CountFiles(int count) {
  // On the first file and whenever the count passes a multiple of 25 (workers count in leaps).
  const bool passed = count / 25 != fileCount_ / 25;
  fileCount_ = count;
  if (count == 1 || (passed && ProgressDue()))
    ShowProgress(
        ResStr("SFileListFoundFiles", "Found %1 folders and %2 files.").arg(folderCount_).arg(fileCount_));
}

void TFileListFrame::SortFiles() {
  // The locale's comparison is dear and many files share a description and a folder: each
  // distinct text is ranked once, by its collation key (texts the comparison finds equal share a
  // rank), so that the sort compares numbers and asks the locale only for names.
  auto ranks = [this](QString TFileInfo::*field) {
    std::vector<int> byFile(files_.size());  // first the index of the file's text in texts
    QHash<QString, int> indexOf;
    QStringList texts;
    for (size_t i = 0; i < files_.size(); ++i) {
      const QString& text = files_[i].get()->*field;
      if (i > 0 && text.isSharedWith(files_[i - 1].get()->*field)) {  // the same folder, mostly
        byFile[i] = byFile[i - 1];
        continue;
      }
      auto found = indexOf.constFind(text);
      if (found == indexOf.cend()) {
        found = indexOf.insert(text, static_cast<int>(texts.size()));
        texts << text;
      }
      byFile[i] = *found;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts) keys.push_back(CaseInsensitiveCollator().sortKey(text));
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<int> rankOf(keys.size());
    int rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k > 0 && keys[order[k - 1]].compare(keys[order[k]]) != 0) ++rank;
      rankOf[order[k]] = rank;
    }
    for (int& index : byFile) index = rankOf[index];
    return byFile;
  };
  const std::vector<int> description = ranks(&TFileInfo::Description);
  const std::vector<int> folder = ranks(&TFileInfo::Folder);
  std::vector<size_t> order(files_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (description[a] != description[b]) return description[a] < description[b];
    if (folder[a] != folder[b]) return folder[a] < folder[b];
    return CompareText(files_[a]->Name, files_[b]->Name) < 0;
  });
  std::vector<std::unique_ptr<TFileInfo>> sorted;
  sorted.reserve(files_.size());
  for (const size_t i : order) sorted.push_back(std::move(files_[i]));
  files_ = std::move(sorted);
}

void TFileListFrame::Fill() {
  if (firstFill_) {
    QStringList captions = model_->Captions();
    for (const TFileListColumn& column : columns_) captions << column.Caption;
    model_->SetCaptions(captions);
    for (size_t i = 0; i < columns_.size(); ++i)
      ListView->setColumnWidth(4 + static_cast<int>(i), columns_[i].Width);
  }
  model_->Fill();
  if (firstFill_) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      QHeaderView* header = ListView->header();
      header->moveSection(header->visualIndex(4 + static_cast<int>(c)),
                          std::clamp(columns_[c].Position, 0, header->count() - 1));
    }
    firstFill_ = false;
  }
  FitColumns();
}

// At the designed widths the columns were wider than a wizard's list, and the date was cut off.
void TFileListFrame::FitColumns() {
  // A very long name leaves room for the columns after it.
  constexpr int kMaxNameWidth = 320;
  for (const int column : {kNameColumn, kDateColumn}) ListView->resizeColumnToContents(column);
  ListView->setColumnWidth(kNameColumn, std::min(ListView->columnWidth(kNameColumn), kMaxNameWidth));
  FitPathColumn();
}

// The folder, the same for most lists, is the column that gives way; never below its caption.
void TFileListFrame::FitPathColumn() {
  const QHeaderView* header = ListView->header();
  int others = 0;
  for (int i = 0; i < header->count(); ++i)
    if (i != kPathColumn) others += header->sectionSize(i);
  ListView->setColumnWidth(
      kPathColumn, std::max(header->sectionSizeHint(kPathColumn), ListView->viewport()->width() - others));
}

bool TFileListFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView->viewport() && event->type() == QEvent::Resize) FitPathColumn();
  return QWidget::eventFilter(watched, event);
}

void TFileListFrame::SortByColumn(int column) {
  if (column == sort_.ColumnId) {
    sort_.Ascending = !sort_.Ascending;
  } else {
    sort_.ColumnId = column;
    sort_.Ascending = true;
  }
  sort_.ColumnIndex = column - 1;
  sort_.IsExtraColumn = column >= 4 && column - 4 < static_cast<int>(columns_.size());
  sort_.Column = sort_.IsExtraColumn ? columns_[static_cast<size_t>(column - 4)] : TFileListColumn();

  // The rows' texts are made once, not at every comparison.
  const int rows = model_->rowCount();
  std::vector<int> order(static_cast<size_t>(rows));
  QStringList texts;
  texts.reserve(rows);
  for (int row = 0; row < rows; ++row) {
    order[static_cast<size_t>(row)] = row;
    texts << (sort_.ColumnId == kDateColumn ? QString() : model_->Text(row, sort_.ColumnId));
  }
  const TSortData sort = sort_;
  auto dateOf = [this](int row) { return files_[static_cast<size_t>(model_->FileIndex(row))]->Date.date(); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    int c = 0;
    if (sort.ColumnId == kDateColumn) {
      // Reversed, so that the first click shows the newest file first.
      const QDate da = dateOf(a), db = dateOf(b);
      c = da == db ? 0 : (!da.isValid() ? -1 : (!db.isValid() ? 1 : (da < db ? -1 : 1)));
      c = -c;
    } else if (sort.IsExtraColumn && sort.Column.OnCompare) {
      c = sort.Column.OnCompare(texts[a], texts[b]);
    } else {
      c = CompareText(texts[a], texts[b]);
    }
    if (!sort.Ascending) c = -c;
    return c < 0;
  });
  for (int& row : order) row = model_->FileIndex(row);
  model_->Reorder(order);
}

void TFileListFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CenterPanel();
}

void TFileListFrame::CenterPanel() {
  UpdateMsgPanel->move(std::max(0, (width() - UpdateMsgPanel->width()) / 2),
                       std::max(0, (height() - UpdateMsgPanel->height()) / 2));
}

TFileListFrameComponent::TFileListFrameComponent(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);  // owned by this control
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new TFileListFrame(this);
  layout->addWidget(frame_);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(frame_->ListView);
  connect(frame_, &TFileListFrame::Clicked, this, &TFileListFrameComponent::Clicked);
  connect(frame_, &TFileListFrame::DoubleClicked, this, &TFileListFrameComponent::DoubleClicked);
}

void TFileListFrameComponent::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  frame_->ListView->setFocus();
}

}  // namespace jov
