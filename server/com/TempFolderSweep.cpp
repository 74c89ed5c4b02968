#include "server/com/TempFolderSweep.h"

#include <QMetaObject>
#include <exception>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/LeftoverFiles.h"
#include "server/storage/ZipStorage.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/framework/TempFiles.h"

namespace jov {

TempFolderSweep::~TempFolderSweep() {
  if (lister_.joinable()) lister_.join();
}

void TempFolderSweep::Start() {
  if (lister_.joinable()) return;
  QString folder;
  try {
    folder = GetTempFilePath();
  } catch (const std::exception& e) {
    OutputDebugString(QString::fromUtf8(e.what()));
    return;
  }
  lister_ = std::thread([this, folder] {
    QStringList names = FolderEntryNames(folder);
    QMetaObject::invokeMethod(
        &context_, [folder, names = std::move(names)] { Remove(folder, names); }, Qt::QueuedConnection);
  });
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
