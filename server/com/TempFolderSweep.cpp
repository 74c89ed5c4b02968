/*
 * Lists the temp folder once on a background thread and hands its entry names to the leftover
 * removals in batches. Between batches it checks a stop flag, which the destructor sets before
 * joining the thread.
 */
#include "server/com/TempFolderSweep.h"

#include <exception>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/LeftoverFiles.h"
#include "server/storage/ZipStorage.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/framework/TempFiles.h"

namespace jov {

namespace {
// Names handed to the removals at a time: the program's end stops the sweep between two such.
constexpr qsizetype kNamesPerStep = 64;
}  // namespace

TempFolderSweep::~TempFolderSweep() {
  stop_ = true;
  if (sweeper_.joinable()) sweeper_.join();
}

void TempFolderSweep::Start() {
  // A thread that was started stays joinable until the destructor joins it, so a second Start does
  // nothing.
  if (sweeper_.joinable()) return;
  QString folder;
  try {
    folder = GetTempFilePath();
  } catch (const std::exception& e) {
    OutputDebugString(QString::fromUtf8(e.what()));
    return;
  }
  sweeper_ = std::thread([this, folder] { Run(folder); });
}

void TempFolderSweep::Run(const QString& folder) {
  const QStringList names = FolderEntryNames(folder);
  // With 130 names the steps cover 0–63, 64–127 and 128–129, and stop_ is checked before each one.
  for (qsizetype first = 0; first < names.size() && !stop_; first += kNamesPerStep)
    Remove(folder, names.mid(first, kNamesPerStep));
}

void TempFolderSweep::Remove(const QString& folder, const QStringList& names) {
  try {
    RemoveLeftoverStagingFolders(folder, names);
    RemoveLeftoverTempCopyFolders(folder, names);
    RemoveTempFilesOfEndedProcesses(folder, names);
  } catch (const std::exception& e) {
    OutputDebugString(QString::fromUtf8(e.what()));
  }
}

}  // namespace jov
