#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace jov {

// Removes once what ended processes of this user left in the temp folder: staging folders of
// killed saves, their temp files and their documents' temp copy folders. The folder, which may
// hold many files of others, is listed and cleaned on a thread of its own, so that no call waits
// for it; each removal checks right before it that the owner is gone.
class TempFolderSweep {
 public:
  TempFolderSweep() = default;
  // Stops the sweep after the leftover it is removing; what is not removed then stays.
  ~TempFolderSweep();
  TempFolderSweep(const TempFolderSweep&) = delete;
  TempFolderSweep& operator=(const TempFolderSweep&) = delete;

  // Starts the sweep, once. Failures are only noted in the debug log.
  void Start();

 private:
  void Run(const QString& folder);
  static void Remove(const QString& folder, const QStringList& names);

  std::thread sweeper_;
  std::atomic<bool> stop_{false};
};

}  // namespace jov
