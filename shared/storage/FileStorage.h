#pragma once

#include <QString>
#include <functional>

#include "shared/storage/StorageMetaData.h"

namespace jov {

class TJOVStorageUnit;

// Whether the container applies the archive password on every save.
bool EncryptStorage();

// The two event handlers of a file storage; both empty at first.
struct TFileStorageOptions {
  std::function<void(const TStorageMetaData& metaData, bool reading)> OnMetaData;
  std::function<void(const TStorageMetaData& oldMetaData, const TStorageMetaData& newMetaData)>
      OnBeforeOverwrite;
};

// The storage file of a storage unit, which owns it.
class TFileStorage final : public IStorageMetaDataHandler {
 public:
  explicit TFileStorage(TJOVStorageUnit* storageUnit) : storageUnit_(storageUnit) {}
  // Unlocks FileName when it is locked on this storage's behalf.
  ~TFileStorage() override;
  TFileStorage(const TFileStorage&) = delete;
  TFileStorage& operator=(const TFileStorage&) = delete;

  // Copies metaData into MetaData when one is set, then calls OnMetaData.
  void HandleMetaData(const TStorageMetaData& metaData, bool reading) override;
  void BeforeOverwrite(const TStorageMetaData& oldMetaData, const TStorageMetaData& newMetaData) override;

  TFileStorageOptions& Options() { return options_; }
  TJOVStorageUnit* StorageUnit() const { return storageUnit_; }
  const QString& FileName() const { return fileName_; }
  void SetFileName(const QString& fileName) { fileName_ = fileName; }
  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  TStorageMetaData* MetaData() const { return metaData_; }
  // Not owned.
  void SetMetaData(TStorageMetaData* metaData) { metaData_ = metaData; }

 private:
  TFileStorageOptions options_;
  QString fileName_;
  bool locked_ = false;
  TJOVStorageUnit* storageUnit_;
  TStorageMetaData* metaData_ = nullptr;
};

}  // namespace jov
