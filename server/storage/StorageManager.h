#pragma once

#include <QString>
#include <vector>

#include "shared/storage/LockedFiles.h"
#include "shared/storage/StorageMetaData.h"
#include "shared/storage/StorageTypes.h"

namespace jov {

class TZipReadManager;
class TZipWriteManager;

// One item of a save: its write entry (nullptr when the item is none, which fails the save)
// and, when it is one, its participant side.
struct TSaveItem {
  IStorageWriteEntry* entry = nullptr;
  IStorageParticipant* participant = nullptr;
};
using TSaveItems = std::vector<TSaveItem>;

// Any list of (smart) pointers to polymorphic objects, as save items.
template <typename List>
TSaveItems SaveItemsOf(const List& items) {
  TSaveItems result;
  for (const auto& item : items) {
    TSaveItem saveItem;
    if (item) {
      saveItem.entry = dynamic_cast<IStorageWriteEntry*>(&*item);
      saveItem.participant = dynamic_cast<IStorageParticipant*>(&*item);
    }
    result.push_back(saveItem);
  }
  return result;
}

// Raises the message for a storage file that another opener holds.
[[noreturn]] void RaiseStorageFileLocked(const QString& fileName);

// Whole-file operations on storage containers.
class TStorageManager {
 public:
  TStorageManager() = delete;

  // Reads the container fileName into its read entries, each of which gets context. A file
  // that cannot be read raises its status's message; checker (may be nullptr) judges the
  // metadata of a readable file before any entry is read.
  static void Load(const QString& fileName, IStorageMetaDataHandler* checker, IStorageContext* context);

  // Writes participants as the top-level entries of a new container fileName and puts it in
  // place of the old file at the very end. metaData is the file's new metadata (its "Created"
  // is taken from a container that is replaced); settings, when given, are handed to every
  // write entry with "FileName" set to fileName. A locked or read-only target is refused
  // before anything is written.
  static void Save(const TSaveItems& participants, TStorageMetaData& metaData, const QString& fileName,
                   IStorageMetaDataHandler* checker, const TWriteSettings* settings);

 private:
  static void CheckLoadStatus(TZipReadManager& reader, const QString& fileName,
                              IStorageMetaDataHandler* checker);
  static void ReadAllEntries(TZipReadManager& reader, IStorageContext* context);
  static void EndReadEntries(TZipReadManager& reader, int last, IStorageContext* context);
  static void CheckSaveTarget(TStorageMetaData& metaData, const QString& fileName,
                              IStorageMetaDataHandler* checker);
  static void WriteParticipant(const TSaveItems& participants, TZipWriteManager& writer);
};

}  // namespace jov
