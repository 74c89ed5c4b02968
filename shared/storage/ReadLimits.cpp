#include "shared/storage/ReadLimits.h"

#include <QFileDevice>
#include <QFileInfo>

#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {

namespace {

void ReadLimit(const char* name, qint64& limit) {
  bool ok = false;
  const qint64 value = TJovCommonSettings::GetInstance()
                           .ReadString(QStringLiteral("Limits"), QString::fromLatin1(name), QString())
                           .trimmed()
                           .toLongLong(&ok);
  if (ok && value > 0) limit = value;
}

}  // namespace

TReadLimits ReadLimits() {
  TReadLimits limits;
  if (!TJovCommonSettings::IsInitialized()) return limits;
  ReadLimit("MaxXmlItemSize", limits.xmlItemBytes);
  ReadLimit("MaxFileItemSize", limits.fileItemBytes);
  ReadLimit("MaxEntryCount", limits.entryCount);
  return limits;
}

qint64 ItemLimitFor(const QIODevice& stream) { return ItemLimitFor(stream, ReadLimits()); }

qint64 ItemLimitFor(const QIODevice& stream, const TReadLimits& limits) {
  return qobject_cast<const QFileDevice*>(&stream) != nullptr ? limits.fileItemBytes : limits.xmlItemBytes;
}

void CheckXmlItemToRead(const QString& fileName) {
  const qint64 limit = ReadLimits().xmlItemBytes;
  if (QFileInfo(fileName).size() > limit)
    throw EStorageException(ResStr("SFileTooLarge",
                                   "The file \"%1\" is larger than %2 bytes, the most that is "
                                   "read from one file.")
                                .arg(fileName)
                                .arg(limit));
}

void CheckXmlItemToSave(const QString& fileName) {
  const qint64 limit = ReadLimits().xmlItemBytes;
  if (QFileInfo(fileName).size() > limit)
    throw EStorageException(ResStr("SItemTooLargeToSave",
                                   "The file \"%1\" is larger than %2 bytes, the most that is read back "
                                   "from one item. Nothing was saved.")
                                .arg(fileName)
                                .arg(limit));
}

void CheckEntryCount(qint64 count, const QString& fileName) {
  const qint64 limit = ReadLimits().entryCount;
  if (count > limit)
    throw EStorageException(ResStr("STooManyEntries",
                                   "The file \"%1\" holds more than %2 entries, the most "
                                   "that is read from one file.")
                                .arg(fileName)
                                .arg(limit));
}

}  // namespace jov
