#include "desktop/filelist/FileListChecks.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <ctime>
#include <system_error>

#include "shared/storage/StorageFileCheck.h"

namespace jov {

namespace {

// Fewer files than this per thread cost more in starting the thread than they save.
constexpr size_t kFilesPerThread = 32;
constexpr unsigned kMaxThreads = 8;

// The moment at the local offset then in force. Qt's own local time looks the zone up again under
// a process-wide lock on each call, which the workers would queue on.
QDateTime LocalDateTime(const struct timespec& when) {
  const qint64 msecs = qint64(when.tv_sec) * 1000 + when.tv_nsec / 1000000;
  const time_t seconds = when.tv_sec;
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return QDateTime::fromMSecsSinceEpoch(msecs);
  return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

}  // namespace

bool MatchesAnyMask(const std::vector<FileMask>& masks, const QString& name) {
  return std::any_of(masks.begin(), masks.end(),
                     [&name](const FileMask& mask) { return mask.Matches(name); });
}

namespace {

// The row of a file that is listed but not read.
std::unique_ptr<TFileInfo> UnreadableFile(const FileToCheck& file, const struct stat& st,
                                          const QString& cannotOpenText) {
  const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  auto info = std::make_unique<TFileInfo>(file.Folder, file.Name, LocalDateTime(st.st_mtim), readOnly);
  info->Description = cannotOpenText;
  info->Locked = true;
  info->HasMetadata = false;
  info->StateImage = TFileListFrame::kStateCannotOpen;
  info->UndecodedName = file.UndecodedName;
  return info;
}

}  // namespace

std::unique_ptr<TFileInfo> CheckListedFile(const FileToCheck& file, const TScrambleTable& table,
                                           const QString& cannotOpenText) {
  struct stat st {};
  if (!file.UndecodedName.isEmpty()) {
    const QByteArray path = QFile::encodeName(file.Folder) + file.UndecodedName;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return UnreadableFile(file, st, cannotOpenText);
  }
  // The check's own open gives the date and the read-only attribute, and the metadata starts
  // empty, as the comment replaces all of it: no second look-up and no default lines per file.
  TStorageMetaData metadata{TStorageMetaData::NoLines{}};
  TStorageFileStatus status = TStorageFileStatus::UnknownError;
  try {
    status = CheckZipStorageFile(file.Folder + file.Name, &metadata, &st, table);
  } catch (const std::exception&) {
    return nullptr;
  }
  // A zip start with no end record where the check looks for one: a file too long to judge
  // from its tail, which the user should still see.
  const bool unjudged = status == TStorageFileStatus::UnknownError && st.st_size > kStorageTailBytes;
  const bool listed = status == TStorageFileStatus::Ok || status == TStorageFileStatus::Locked ||
                      status == TStorageFileStatus::ReadOnly || status == TStorageFileStatus::CannotOpen ||
                      unjudged;
  if (!listed || !S_ISREG(st.st_mode)) return nullptr;
  if (status == TStorageFileStatus::CannotOpen || unjudged) return UnreadableFile(file, st, cannotOpenText);
  const QDateTime date = LocalDateTime(st.st_mtim);
  const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  auto info = std::make_unique<TFileInfo>(file.Folder, file.Name, date, readOnly, std::move(metadata));
  info->Description = info->Metadata.GetDescription();
  info->Locked = status != TStorageFileStatus::Ok;
  info->HasMetadata = true;
  info->StateImage = TFileListFrame::kStateReadable;
  return info;
}

FileListChecks::FileListChecks(std::vector<FileToCheck> files, std::vector<FileMask> masks,
                               TScrambleTable table, QString cannotOpenText)
    : files_(std::move(files)),
      masks_(std::move(masks)),
      table_(table),
      cannotOpenText_(std::move(cannotOpenText)) {
  results_.resize(files_.size());
  if (files_.empty()) return;
  const size_t wanted = std::min<size_t>({std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads),
                                          (files_.size() + kFilesPerThread - 1) / kFilesPerThread});
  running_ = static_cast<int>(wanted);
  threads_.reserve(wanted);  // growing the list later could fail with threads already running
  for (size_t i = 0; i < wanted; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The threads that did start take every file; with none, WaitFor checks them itself.
      const std::lock_guard lock(mutex_);
      running_ -= static_cast<int>(wanted - i);
      break;
    }
  }
}

FileListChecks::~FileListChecks() {
  Cancel();
  Join();
}

void FileListChecks::Work() {
  while (!cancelled_) {
    const size_t index = next_.fetch_add(1);
    if (index >= files_.size()) break;
    if (!MatchesAnyMask(masks_, files_[index].Name)) continue;
    try {
      results_[index] = CheckListedFile(files_[index], table_, cannotOpenText_);
    } catch (...) {
      // No memory for this file's info: it is left out, as a file that fails its check.
    }
    if (results_[index]) listed_.fetch_add(1, std::memory_order_relaxed);
  }
  const std::lock_guard lock(mutex_);
  if (--running_ == 0) ended_.notify_all();
}

bool FileListChecks::WaitFor(int milliseconds) {
  if (threads_.empty()) {
    // No thread could start: the checks run here, all at once.
    if (!checkedHere_) {
      checkedHere_ = true;
      {
        const std::lock_guard lock(mutex_);
        ++running_;
      }
      Work();
    }
    return true;
  }
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return running_ == 0; });
}

void FileListChecks::Join() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::vector<std::unique_ptr<TFileInfo>> FileListChecks::TakeResults() {
  while (!WaitFor(1000)) {
  }
  Join();
  std::vector<std::unique_ptr<TFileInfo>> kept;
  kept.reserve(static_cast<size_t>(Listed()));
  for (auto& result : results_)
    if (result) kept.push_back(std::move(result));
  return kept;
}

}  // namespace jov
