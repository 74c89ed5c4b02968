// The storage file check reads any file a user points at (the desktop's file list checks every
// file of a folder): it must give a status for every content, never crash, and agree with itself
// whether or not it is asked for the metadata.
#include "fuzz/FuzzTargets.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "shared/storage/StorageFileCheck.h"
#include "shared/storage/StorageMetaData.h"

namespace {

class AcceptingHandler : public jov::IStorageMetaDataHandler {
 public:
  void HandleMetaData(const jov::TStorageMetaData& metaData, bool) override {
    (void)metaData.GetDescription();
  }
  void BeforeOverwrite(const jov::TStorageMetaData&, const jov::TStorageMetaData&) override {}
};

}  // namespace

int jov::fuzz::CheckStorageFile(const uint8_t* data, size_t size) {
  static const QString path = QDir::tempPath() + QStringLiteral("/jov-fuzz-check-%1.wfd").arg(::getpid());
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  jov::TStorageMetaData metaData;
  AcceptingHandler handler;
  using Status = jov::TStorageFileStatus;
  const Status withMetaData = jov::CheckStorageFile(path, &metaData, &handler);
  if (static_cast<int>(withMetaData) > 6) __builtin_trap();
  (void)metaData.GetPlainText();
  // Without metadata only the zip start is looked at.
  const Status headerOnly = jov::CheckZipStorageFile(path, nullptr);
  if (withMetaData == Status::Ok && headerOnly != Status::Ok) __builtin_trap();
  if (headerOnly == Status::NotStorageFile && withMetaData != Status::NotStorageFile) __builtin_trap();
  return 0;
}
