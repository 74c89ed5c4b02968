/*
 * Reads the size and count limits from the common settings and applies them to reads of files
 * named from outside. Each call of ReadLimits reads the settings anew, so the two-argument
 * ItemLimitFor lets a caller read them once. ReadXmlItem and ReadXmlItemToSave share ReadWithin,
 * which counts bytes as it reads, and differ only in the message raised when the file is over the
 * XML item limit.
 */
#include "shared/storage/ReadLimits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDevice>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files/RegularFile.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {

namespace {

// Overwrites limit only with a positive whole number: " 1048576 " becomes 1048576, while "0",
// "-5", "abc" or a missing key keep the default already in limit.
void ReadLimit(const char* name, qint64& limit) {
  bool ok = false;
  const qint64 value = TJovCommonSettings::GetInstance()
                           .ReadString(QStringLiteral("Limits"), QString::fromLatin1(name), QString())
                           .trimmed()
                           .toLongLong(&ok);
  if (ok && value > 0) limit = value;
}

QString TooLargeText(const QString& fileName, qint64 limit) {
  return ResStr("SFileTooLarge",
                "The file \"%1\" is larger than %2 bytes, the most that is read from one file.")
      .arg(fileName)
      .arg(limit);
}

[[noreturn]] void RaiseTooLargeToSave(const QString& fileName, qint64 limit) {
  throw EStorageException(ResStr("SItemTooLargeToSave",
                                 "The file \"%1\" is larger than %2 bytes, the most that is read back "
                                 "from one item. Nothing was saved.")
                              .arg(fileName)
                              .arg(limit));
}

// The file's content, or nothing when it holds more than limit bytes.
std::optional<QByteArray> ReadWithin(const QString& fileName, qint64 limit) {
  const auto unreadable = [&](int error) {
    return EStorageException(ResStr("SFileNotReadable", "The file \"%1\" cannot be read: %2")
                                 .arg(fileName, QString::fromLocal8Bit(std::strerror(error))));
  };
  const UniqueFd fd = OpenRegularFile(fileName, O_RDONLY);
  if (fd.get() < 0) throw unreadable(errno);
  struct stat st {};
  // When fstat fails or reports a size within the limit (a /proc file may report 0), the loop
  // below still stops the read on the bytes actually received.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > limit) return std::nullopt;
  QByteArray data;
  // Whole blocks: some files of /proc refuse reads of other lengths.
  constexpr qsizetype kBlock = 1 << 16;
  for (;;) {
    // Checked before each read: a file of exactly limit bytes ends on a read of 0 and is returned,
    // while one byte more is refused after the block that brought it.
    if (data.size() > limit) return std::nullopt;
    const qsizetype at = data.size();
    data.resize(at + kBlock);
    const ssize_t n = ::read(fd.get(), data.data() + at, kBlock);
    // Saved before the resize, which may allocate and change errno.
    const int error = errno;
    // Drops the part of the block the read did not fill; a failed read adds nothing.
    data.resize(at + std::max<ssize_t>(n, 0));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) throw unreadable(error);
    if (n == 0) return data;
  }
}

}  // namespace

TReadLimits ReadLimits() {
  TReadLimits limits;
  // Before the settings exist, the defaults of TReadLimits apply.
  if (!TJovCommonSettings::IsInitialized()) return limits;
  ReadLimit("MaxXmlItemSize", limits.xmlItemBytes);
  ReadLimit("MaxFileItemSize", limits.fileItemBytes);
  ReadLimit("MaxEntryCount", limits.entryCount);
  return limits;
}

qint64 ItemLimitFor(const QIODevice& stream) { return ItemLimitFor(stream, ReadLimits()); }

qint64 ItemLimitFor(const QIODevice& stream, const TReadLimits& limits) {
  // A QFileDevice, a file on disk, gets the file item limit; any other device, such as a QBuffer,
  // gets the XML item limit.
  return qobject_cast<const QFileDevice*>(&stream) != nullptr ? limits.fileItemBytes : limits.xmlItemBytes;
}

QByteArray ReadXmlItem(const QString& fileName) {
  const qint64 limit = ReadLimits().xmlItemBytes;
  std::optional<QByteArray> data = ReadWithin(fileName, limit);
  if (!data) throw EStorageException(TooLargeText(fileName, limit));
  return std::move(*data);
}

QByteArray ReadXmlItemToSave(const QString& fileName) {
  const qint64 limit = ReadLimits().xmlItemBytes;
  std::optional<QByteArray> data = ReadWithin(fileName, limit);
  if (!data) RaiseTooLargeToSave(fileName, limit);
  return std::move(*data);
}

void CheckXmlItemToSave(const QString& fileName) {
  const qint64 limit = ReadLimits().xmlItemBytes;
  // Judged by the size the file's entry reports, without reading the file.
  if (QFileInfo(fileName).size() > limit) RaiseTooLargeToSave(fileName, limit);
}

void CheckEntryCount(qint64 count, const QString& fileName) {
  // A count equal to the limit passes; only one above it raises.
  const qint64 limit = ReadLimits().entryCount;
  if (count > limit)
    throw EStorageException(ResStr("STooManyEntries",
                                   "The file \"%1\" holds more than %2 entries, the most "
                                   "that is read from one file.")
                                .arg(fileName)
                                .arg(limit));
}

}  // namespace jov
