/*
 * Loads and saves storage containers through the zip read and write managers. A load turns the
 * reader's status into an exception or a metadata check, then makes three passes over the entries:
 * BeginRead, ReadEntryAt, EndRead. A save first judges the existing target, keeping its creation
 * time and letting the checker see the overwrite. It then begins the participants, writes each
 * entry, ends the participants and commits. The closing pass also runs after a failure in the
 * middle pass, and the first error is rethrown afterwards.
 */
#include "server/storage/StorageManager.h"

#include <exception>

#include "server/storage/ZipStorage.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/SaveParticipants.h"
#include "shared/storage/StorageEntryFactory.h"

namespace jov {

void RaiseStorageFileLocked(const QString& fileName) {
  throw EStorageException(
      ResStr("S65249FileLocked", "The file %1 is locked by another application").arg(fileName));
}

void TStorageManager::Load(const QString& fileName, IStorageMetaDataHandler* checker,
                           IStorageContext* context) {
  TZipReadManager reader(fileName);
  CheckLoadStatus(reader, fileName, checker);
  ReadAllEntries(reader, context);
  reader.Close();
}

void TStorageManager::CheckLoadStatus(TZipReadManager& reader, const QString& fileName,
                                      IStorageMetaDataHandler* checker) {
  switch (reader.GetStatus()) {
    case TStorageFileStatus::Ok:
    case TStorageFileStatus::ReadOnly:
      // Read-only is acceptable for loading; the checker is told it is reading.
      if (checker != nullptr) checker->HandleMetaData(reader.GetMetaData(), true);
      return;
    case TStorageFileStatus::UnknownError:
      throw EStorageException(
          ResStr("S65253UnknownReadError", "Unknown error reading file %1.").arg(fileName));
    case TStorageFileStatus::NotStorageFile:
      throw EStorageWrongFileFormat(
          ResStr("S65254UnknownFileFormat", "Unknown file format in file %1.").arg(fileName));
    case TStorageFileStatus::Locked:
    case TStorageFileStatus::CannotOpen:
      // RaiseStorageFileLocked never returns, so this case does not fall into Missing.
      RaiseStorageFileLocked(fileName);
    case TStorageFileStatus::Missing:
      throw EStorageException(ResStr("S65255FileMissing", "The file %1 don't exists.").arg(fileName));
  }
}

void TStorageManager::ReadAllEntries(TZipReadManager& reader, IStorageContext* context) {
  for (int i = 0; i < reader.GetCount(); ++i) {
    try {
      reader.GetItem(i).BeginRead(context);
    } catch (...) {
      // Only entries before i have begun, because i itself failed, so its EndRead is skipped. For
      // example, a failure at i = 2 ends entries 0 and 1 only.
      if (i > 0) {
        try {
          EndReadEntries(reader, i - 1, context);
        } catch (...) {
          // The failed BeginRead is the error to report.
        }
      }
      throw;
    }
  }
  std::exception_ptr failure;
  try {
    for (int i = 0; i < reader.GetCount(); ++i) reader.ReadEntryAt(i, context);
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs also after a failed read; its own error replaces the read's.
  EndReadEntries(reader, reader.GetCount() - 1, context);
  if (failure) std::rethrow_exception(failure);
}

void TStorageManager::EndReadEntries(TZipReadManager& reader, int last, IStorageContext* context) {
  TStorageErrorList errors;
  // Each EndRead runs even when an earlier one failed; the list collects the errors and raises
  // once all have run.
  for (int i = 0; i <= last; ++i) errors.Run([&] { reader.GetItem(i).EndRead(context); });
  errors.RaiseIfAny();
}

void TStorageManager::Save(const TSaveItems& participants, TStorageMetaData& metaData,
                           const QString& fileName, IStorageMetaDataHandler* checker,
                           const TWriteSettings* settings) {
  CheckSaveTarget(metaData, fileName, checker);
  TZipWriteManager writer(fileName, &metaData);
  // Without settings, the writer keeps its own and no FileName is set.
  if (settings != nullptr) {
    writer.GetSettings().Assign(*settings);
    writer.GetSettings().SetValue(QStringLiteral("FileName"), fileName);
  }
  WriteParticipant(participants, writer);
  // Commit comes last, so an earlier failure leaves the old file in place.
  writer.Commit();
}

void TStorageManager::CheckSaveTarget(TStorageMetaData& metaData, const QString& fileName,
                                      IStorageMetaDataHandler* checker) {
  // The target is opened only to judge it; a missing, unreadable or foreign file is simply
  // overwritten.
  TZipReadManager reader(fileName);
  switch (reader.GetStatus()) {
    case TStorageFileStatus::Ok: {
      const TStorageMetaData& old = reader.GetMetaData();
      if (checker != nullptr) checker->HandleMetaData(old, /*reading=*/false);
      // Keeps the original creation time across saves, before BeforeOverwrite sees the new
      // metadata.
      metaData.SetCreated(old.GetCreated());
      if (checker != nullptr) checker->BeforeOverwrite(old, metaData);
      break;
    }
    case TStorageFileStatus::UnknownError:
    case TStorageFileStatus::NotStorageFile:
    case TStorageFileStatus::Missing:
      break;
    case TStorageFileStatus::Locked:
    case TStorageFileStatus::CannotOpen:
      RaiseStorageFileLocked(fileName);
    case TStorageFileStatus::ReadOnly:
      throw EStorageException(ResStr("S65250FileReadOnly", "The file is read-only"));
  }
  reader.Close();
}

void TStorageManager::WriteParticipant(const TSaveItems& participants, TZipWriteManager& writer) {
  TParticipantList list;
  for (const TSaveItem& item : participants) list.push_back(item.participant);
  BeginSaveParticipants(list, writer);
  std::exception_ptr failure;
  try {
    for (const TSaveItem& item : participants) {
      // A null entry stops the writing but still lets EndSaveParticipants run.
      if (item.entry == nullptr)
        throw EStorageException(QStringLiteral("Unrecognized interface in TStorageManager.Save"));
      writer.WriteEntry(*item.entry);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  EndSaveParticipants(list, writer, -1);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace jov
