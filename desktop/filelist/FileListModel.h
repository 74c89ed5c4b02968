#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <memory>
#include <vector>

#include "desktop/filelist/FileListFrame.h"

namespace jov {

// The rows of the storage file list, one per file info of the frame: a row's texts are made when
// it is shown, so that a refresh of many files builds no item per row. Rows come and go by
// insertion and removal, never by a reset, so that the header keeps its columns' widths.
class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum { kFileRole = Qt::UserRole };

  // files and columns belong to the frame and outlive every row shown (Clear before they go).
  FileListModel(const std::vector<std::unique_ptr<TFileInfo>>& files, const TArrayOfFileListColumns& columns,
                QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void SetCaptions(const QStringList& captions);
  const QStringList& Captions() const { return captions_; }
  // The state image of a row is shown only with the status on.
  void SetStateImages(const QIcon* images, int count);
  void SetShowStatus(bool show);
  // Without the description column a file that cannot be opened shows its state beside its name.
  void SetShowDescription(bool show);

  // No rows.
  void Clear();
  // One row per file info, in their order.
  void Fill();
  // The file info index of a row, or -1.
  int FileIndex(int row) const;
  // The row's text in a column, as shown.
  QString Text(int row, int column) const;
  // The rows in a new order, given as file info indices; selection and current row go along.
  void Reorder(const std::vector<int>& order);

 private:
  bool StateBesideName(int column, const TFileInfo& file) const;

  const std::vector<std::unique_ptr<TFileInfo>>& files_;
  const TArrayOfFileListColumns& columns_;
  std::vector<int> rows_;  // file info index per row
  QStringList captions_;
  std::vector<QIcon> images_;
  bool showStatus_ = false;
  bool showDescription_ = true;
  mutable QHash<qint64, QString> dateTexts_;  // by day: many files share one, and formatting is dear
};

}  // namespace jov
