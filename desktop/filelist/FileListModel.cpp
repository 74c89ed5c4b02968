/*
 * Serves the frame's file infos as table rows without copying them. rows_ maps each row to a file
 * info index, and every text is made when the view asks for it. Fill and Clear change rows by
 * insertion and removal, and Reorder changes them through a layout change. SetCaptions inserts or
 * removes columns. Formatted dates are cached by day between fills.
 */
#include "desktop/filelist/FileListModel.h"

#include <QLocale>
#include <numeric>

#include "shared/framework/MessageTexts.h"

namespace jov {

namespace {

// Column 4 shows columns_[0], column 5 shows columns_[1], and so on; the columns before it are the
// frame's fixed ones.
constexpr int kExtraColumnsFrom = 4;

// Drops one trailing slash unless the folder is only "/": "/data/" shows "/data", while "/" stays
// "/".
QString FolderText(const QString& folder) {
  if (folder.size() > 1 && folder.endsWith('/')) return folder.left(folder.size() - 1);
  return folder;
}

QString DateText(const QDateTime& date) {
  // The program's language (the default locale), not the machine's.
  if (!date.isValid()) return {};
  const QLocale locale;
  return locale.toString(date.date(), locale.dateFormat(QLocale::ShortFormat));
}

}  // namespace

FileListModel::FileListModel(const std::vector<std::unique_ptr<TFileInfo>>& files,
                             const TArrayOfFileListColumns& columns, QObject* parent)
    : QAbstractTableModel(parent), files_(files), columns_(columns) {}

// A flat table: a valid parent has no children.
int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

// A row whose file index is out of range gets no data in any role, so a stale row shows blank
// instead of reading past files_.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const int file = index.isValid() ? FileIndex(index.row()) : -1;
  if (file < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case Qt::DecorationRole: {
      const int image = files_[static_cast<size_t>(file)]->StateImage;
      // The description column shows the state image when the status is on; the name column shows
      // it only in the StateBesideName case; other columns never do.
      const bool shown = index.column() == TFileListFrame::kDescriptionColumn
                             ? showStatus_
                             : StateBesideName(index.column(), *files_[static_cast<size_t>(file)]);
      if (!shown || image < 0 || static_cast<size_t>(image) >= images_.size()) return {};
      return images_[static_cast<size_t>(image)];
    }
    case Qt::ToolTipRole: {
      const TFileInfo& info = *files_[static_cast<size_t>(file)];
      if (!StateBesideName(index.column(), info)) return {};
      // The hidden description column's text moves into the tooltip, unless the name could not be
      // decoded, which the tooltip reports instead.
      return info.UndecodedName.isEmpty() ? info.Description : msg::UnreadableFileName(info.Name);
    }
    case kFileRole:
      // The file info index, not the row, so callers stay correct after a reorder.
      return file;
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= captions_.size())
    return {};
  return captions_[section];
}

// The count changes by inserting or removing columns, never by a reset, so the header keeps the
// other columns' widths: going from 4 captions to 6 inserts columns 4 and 5. All sections are then
// reported changed, because kept positions may have new texts.
void FileListModel::SetCaptions(const QStringList& captions) {
  const int before = static_cast<int>(captions_.size());
  const int after = static_cast<int>(captions.size());
  if (after > before) {
    beginInsertColumns(QModelIndex(), before, after - 1);
    captions_ = captions;
    endInsertColumns();
  } else if (after < before) {
    beginRemoveColumns(QModelIndex(), after, before - 1);
    captions_ = captions;
    endRemoveColumns();
  } else {
    captions_ = captions;
  }
  if (after > 0) emit headerDataChanged(Qt::Horizontal, 0, after - 1);
}

// Copies count icons from images; count must not exceed the array's length.
void FileListModel::SetStateImages(const QIcon* images, int count) { images_.assign(images, images + count); }

bool FileListModel::StateBesideName(int column, const TFileInfo& file) const {
  return column == TFileListFrame::kNameColumn && !showDescription_ &&
         file.StateImage == TFileListFrame::kStateCannotOpen;
}

// Only the name column's icon and tooltip depend on this flag.
void FileListModel::SetShowDescription(bool show) {
  showDescription_ = show;
  if (!rows_.empty())
    emit dataChanged(index(0, TFileListFrame::kNameColumn),
                     index(rowCount() - 1, TFileListFrame::kNameColumn),
                     {Qt::DecorationRole, Qt::ToolTipRole});
}

void FileListModel::SetShowStatus(bool show) {
  showStatus_ = show;
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

// Returns early when empty, since beginRemoveRows(0, -1) would be an invalid range.
void FileListModel::Clear() {
  if (rows_.empty()) return;
  beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
  rows_.clear();
  endRemoveRows();
}

void FileListModel::Fill() {
  Clear();
  // Each fill starts with an empty day cache, so dates are formatted afresh.
  dateTexts_.clear();
  if (files_.empty()) return;
  beginInsertRows(QModelIndex(), 0, static_cast<int>(files_.size()) - 1);
  rows_.resize(files_.size());
  // Identity order: with 3 files the rows hold {0, 1, 2}.
  std::iota(rows_.begin(), rows_.end(), 0);
  endInsertRows();
}

int FileListModel::FileIndex(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return -1;
  const int file = rows_[static_cast<size_t>(row)];
  // A negative stored index turns into a huge size_t after the cast and is rejected too.
  return static_cast<size_t>(file) < files_.size() ? file : -1;
}

QString FileListModel::Text(int row, int column) const {
  const int index = FileIndex(row);
  if (index < 0) return {};
  const TFileInfo& file = *files_[static_cast<size_t>(index)];
  switch (column) {
    case TFileListFrame::kDescriptionColumn:
      return file.Description;
    case TFileListFrame::kNameColumn:
      return file.Name;
    case TFileListFrame::kPathColumn:
      return FolderText(file.Folder);
    case TFileListFrame::kDateColumn: {
      // Keyed by Julian day, so files from the same day share one formatted text.
      const qint64 day = file.Date.date().toJulianDay();
      auto text = dateTexts_.constFind(day);
      if (text == dateTexts_.cend()) text = dateTexts_.insert(day, DateText(file.Date));
      return *text;
    }
    default:
      break;
  }
  const int extra = column - kExtraColumnsFrom;
  if (extra < 0 || static_cast<size_t>(extra) >= columns_.size()) return {};
  const TFileListColumn& def = columns_[static_cast<size_t>(extra)];
  const QString value = file.Metadata.GetMetaData(def.Key);
  // The metadata value for the column's key, passed through OnFormat when that is set.
  return def.OnFormat ? def.OnFormat(value) : value;
}

// order must hold valid file info indices. The inverse map is built first. Each persistent index
// (selection, current row) is then moved from its old row to its file's new row. With order {2, 0,
// 1}, the index on old row 0 (file 0) moves to row 1.
void FileListModel::Reorder(const std::vector<int>& order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> rowOfFile(files_.size(), -1);
  for (size_t row = 0; row < order.size(); ++row)
    rowOfFile[static_cast<size_t>(order[row])] = static_cast<int>(row);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    // Reads the old rows_, so this has to run before rows_ is replaced.
    const int file = FileIndex(index.row());
    const int row = file < 0 ? -1 : rowOfFile[static_cast<size_t>(file)];
    after << (row < 0 ? QModelIndex() : createIndex(row, index.column()));
  }
  rows_ = order;
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace jov
