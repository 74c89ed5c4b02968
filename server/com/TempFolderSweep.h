#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <thread>

namespace jov {

// Removes once what ended processes of this user left in the temp folder: staging folders of
// killed saves, their temp files and their documents' temp copy folders. The folder, which may
// hold many files of others, is listed once, on a thread of its own, so that no call waits for
// it; what the names show is removed in the thread that serves the calls, between two calls.
class TempFolderSweep {
 public:
  TempFolderSweep() = default;
  // Waits for the listing when it still runs; what it found then stays.
  ~TempFolderSweep();
  TempFolderSweep(const TempFolderSweep&) = delete;
  TempFolderSweep& operator=(const TempFolderSweep&) = delete;

  // Starts the listing, once; the removal follows once this thread's event loop runs. Failures are
  // only noted in the debug log.
  void Start();

 private:
  static void Remove(const QString& folder, const QStringList& names);

  QObject context_;  // drops a removal still queued when the sweep goes
  std::thread lister_;
};

}  // namespace jov
