#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/filelist/FileListFrame.h"
#include "shared/framework/FileUtils.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {

// A plain file of a scanned folder.
struct FileToCheck {
  QString Folder;  // with its trailing delimiter
  QString Name;
  // The name as the folder holds it when it is not valid in the file-name encoding: Name shows it
  // with replacement characters, and no path made from Name reaches the file.
  QByteArray UndecodedName;
};

bool MatchesAnyMask(const std::vector<FileMask>& masks, const QString& name);

// The storage check of one found file as the list shows it; none for a file that is not listed.
// cannotOpenText: the description of a file that cannot be opened. Safe on any thread.
std::unique_ptr<TFileInfo> CheckListedFile(const FileToCheck& file, const TScrambleTable& table,
                                           const QString& cannotOpenText);

// Checks the files that a mask matches on worker threads, so that the window stays free meanwhile
// and the checks of a large folder overlap. Each result keeps its file's place; files not yet
// taken up when Cancel is called stay unchecked. The threads are joined before this object goes.
class FileListChecks {
 public:
  FileListChecks(std::vector<FileToCheck> files, std::vector<FileMask> masks, TScrambleTable table,
                 QString cannotOpenText);
  ~FileListChecks();
  FileListChecks(const FileListChecks&) = delete;
  FileListChecks& operator=(const FileListChecks&) = delete;

  // Waits until every check has ended or the time is up; true when they have ended.
  bool WaitFor(int milliseconds);
  // The files kept so far.
  int Listed() const { return listed_.load(std::memory_order_relaxed); }
  void Cancel() { cancelled_ = true; }
  // Waits for the checks, then hands out the kept file infos in the files' order.
  std::vector<std::unique_ptr<TFileInfo>> TakeResults();

 private:
  void Work();
  void Join();

  const std::vector<FileToCheck> files_;
  const std::vector<FileMask> masks_;
  const TScrambleTable table_;
  const QString cannotOpenText_;
  std::vector<std::unique_ptr<TFileInfo>> results_;  // one slot per file, written by one worker
  std::atomic<size_t> next_{0};
  std::atomic<int> listed_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  bool checkedHere_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace jov
