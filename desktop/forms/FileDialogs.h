#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace jov {

// What an open or save dialog is asked to show. Filter is in the pairs form the stored texts use:
// "Text files (*.txt)|*.txt|All files (*.*)|*.*" (patterns of one pair separated by ";").
struct FileDialogRequest {
  QString title;
  QString filter;
  QString folder;          // starting folder; the last one used when empty
  QString fileName;        // proposed name (save)
  QString defaultSuffix;   // without a dot (save)
  bool mustExist = false;  // open: only existing files
};

// The open and save dialogs of the desktop program; tests install their own with ScopedFileDialogs.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file's absolute path; empty when the user cancelled.
  virtual QString OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
  // As OpenFile; the dialog asks before an existing file is overwritten.
  virtual QString SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The dialogs in use: Qt's, unless a ScopedFileDialogs replaced them.
FileDialogs& UsedFileDialogs();

// Replaces the dialogs for its lifetime (tests); the previous ones come back afterwards.
class ScopedFileDialogs {
 public:
  explicit ScopedFileDialogs(FileDialogs& dialogs);
  ~ScopedFileDialogs();
  ScopedFileDialogs(const ScopedFileDialogs&) = delete;
  ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

 private:
  FileDialogs* previous_;
};

// Qt's name filters for a filter in pairs form: "Excel (*.xls)|*.xls;*.xlt" gives
// "Excel (*.xls *.xlt)"; "*.*" matches every name, also one without a dot.
QStringList ToNameFilters(const QString& filter);

}  // namespace jov
