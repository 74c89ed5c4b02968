#pragma once

#include <QString>

namespace jov {

// A file path that another program passed over the bus, cleaned. Such paths must be absolute: the
// server's working folder means nothing to the caller. Raises jov::Exception for an empty or a
// relative path, and for one that names anything but a regular file (a folder, a FIFO, a device,
// behind a link or not), so that nothing is read or written.
QString ClientFilePath(const QString& path);
// The same for a path the caller may leave empty; the empty text comes back as it is.
QString OptionalClientFilePath(const QString& path);

}  // namespace jov
