#pragma once

#include <QIODevice>
#include <QString>

namespace jov {

// How much a read takes from a file that others may have made: far above any real project, so
// that a small crafted file cannot fill memory or the disk, or hold the program for long. From
// the common settings, section "Limits": "MaxXmlItemSize" and "MaxFileItemSize" in bytes,
// "MaxEntryCount"; a missing, unreadable or non-positive value keeps the default.
struct TReadLimits {
  // An XML document or other item read into memory.
  qint64 xmlItemBytes = qint64(64) << 20;
  // User data or a document written to disk.
  qint64 fileItemBytes = qint64(2) << 30;
  // Entries of a storage index or items of a document snapshot.
  qint64 entryCount = 100000;
};

TReadLimits ReadLimits();

// The limit for an item read into Stream: a file on disk or memory.
qint64 ItemLimitFor(const QIODevice& stream);
// The same with limits already read.
qint64 ItemLimitFor(const QIODevice& stream, const TReadLimits& limits);

// The whole of a file that another program named, read once and never beyond the XML item limit,
// whatever its size says: a file of /proc may say 0 and never end. Every reader of such a file
// takes what this read. Raises EStorageException naming the file when it holds more, or cannot
// be read; a FIFO or a device is refused without waiting.
QByteArray ReadXmlItem(const QString& fileName);
// The same for a file to be saved as an item, with the message that nothing was saved.
QByteArray ReadXmlItemToSave(const QString& fileName);

// Raises EStorageException naming the file when it is larger than the XML item limit, before it
// is saved as an item that a read would refuse.
void CheckXmlItemToSave(const QString& fileName);

// Raises EStorageException naming the file when count is above the entry limit.
void CheckEntryCount(qint64 count, const QString& fileName);

}  // namespace jov
