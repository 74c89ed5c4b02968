#pragma once

#include <QStringList>

#include "shared/storage/StorageMetaData.h"

namespace jov::test {

// The one metadata handler of the tests: records "handle <description> <reading 0/1>" and
// "before <old description> <new description>" in order.
class RecordingMetaDataHandler : public IStorageMetaDataHandler {
 public:
  void HandleMetaData(const TStorageMetaData& metaData, bool reading) override {
    calls << QStringLiteral("handle %1 %2").arg(metaData.GetDescription()).arg(reading);
  }
  void BeforeOverwrite(const TStorageMetaData& oldMetaData, const TStorageMetaData& newMetaData) override {
    calls << QStringLiteral("before %1 %2").arg(oldMetaData.GetDescription(), newMetaData.GetDescription());
  }
  QStringList calls;
};

}  // namespace jov::test
