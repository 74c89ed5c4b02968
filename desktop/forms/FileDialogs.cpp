/*
 * Provides the program's open and save dialogs behind the FileDialogs interface, plus a converter
 * from the stored pairs filter format to Qt name filters. UsedFileDialogs returns a test override
 * when one is installed, else a lazily built Qt implementation. ScopedFileDialogs swaps the
 * override in for its lifetime and restores the previous one, so nested scopes unwind like a stack
 * when they end in reverse order.
 */
#include "desktop/forms/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace jov {
namespace {

// Null means Qt's dialogs are used; it only ever points at an object whose ScopedFileDialogs is
// still alive.
FileDialogs* g_override = nullptr;

class QtFileDialogs : public FileDialogs {
 public:
  QString OpenFile(QWidget* parent, const FileDialogRequest& request) override {
    return Run(parent, request, QFileDialog::AcceptOpen);
  }
  QString SaveFile(QWidget* parent, const FileDialogRequest& request) override {
    return Run(parent, request, QFileDialog::AcceptSave);
  }

 private:
  static QString Run(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    // Without a folder Qt starts in the working folder, which means nothing to the user.
    QFileDialog dialog(parent, request.title, request.folder.isEmpty() ? QDir::homePath() : request.folder);
    dialog.setAcceptMode(mode);
    // ExistingFile applies only to open with mustExist; save and plain open accept any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen && request.mustExist ? QFileDialog::ExistingFile
                                                                            : QFileDialog::AnyFile);
    dialog.setNameFilters(ToNameFilters(request.filter));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    // Cancelling, or accepting with nothing selected, gives the empty string that callers read as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
  }
};

}  // namespace

FileDialogs& UsedFileDialogs() {
  if (g_override) return *g_override;
  static QtFileDialogs qt;
  return qt;
}

ScopedFileDialogs::ScopedFileDialogs(FileDialogs& dialogs) : previous_(g_override) { g_override = &dialogs; }

ScopedFileDialogs::~ScopedFileDialogs() { g_override = previous_; }

QStringList ToNameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split(u'|');
  // Walks the parts two at a time; an odd trailing part has no pattern partner and is dropped,
  // e.g. "A|*.a|B" yields a filter for A only.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
      if (!pattern.isEmpty()) patterns << pattern;
    }
    // A pair whose pattern part is empty or only separators adds no filter at all.
    if (patterns.isEmpty()) continue;
    // The pair's text may name its patterns in parentheses; Qt reads the real ones from there.
    QString text = parts[i].trimmed();
    // Strips a trailing "(...)" from the text, so "Excel (*.xls)" becomes "Excel" before the real
    // patterns are appended.
    text.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
    result << QStringLiteral("%1 (%2)").arg(text, patterns.join(u' '));
  }
  return result;
}

}  // namespace jov
