#pragma once

// Private to shared/storage.

#include <zip.h>
#include <QByteArray>
#include <QString>
#include <ctime>

namespace jov {

// A libzip source that delivers a file of any size deflated and encrypted with the traditional
// zip encryption, a piece at a time, with the header checked against the CRC as every reader
// checks it (libzip's own encryption checks it against the item's time, which only some readers
// take, and an item copied as it is stored keeps). The CRC is read first, in a pass of its own; a
// file whose bytes changed between the two passes fails the source, rather than storing an item
// whose CRC is not its own. The file is opened as ZipPreparedItems opens files.
zip_source_t* NewStreamedItemSource(const QString& path, const QByteArray& password, std::time_t mtime,
                                    zip_error_t* error);

}  // namespace jov
