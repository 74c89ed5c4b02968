#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace jov::brumkor {

// The whole contents of a regular file; none when it cannot be read or is no regular file. A FIFO
// or a device is refused without waiting: the engine runs on its host's only thread.
std::optional<QByteArray> ReadPlainFile(const QString& fileName);

}  // namespace jov::brumkor
