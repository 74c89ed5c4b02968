#pragma once

// Reads an archive with libzip itself: the suite links libzip.

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>

namespace jov::test {

// Each item's bytes as the archive stores them (compressed and encrypted, with the encryption
// header), by the size of what they hold: an item copied as stored keeps them, one made again
// never does (its encryption header is random).
inline std::map<qint64, QByteArray> StoredBytesBySize(const QString& path) {
  std::map<qint64, QByteArray> items;
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
  if (zip == nullptr) return items;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_file_t* file = zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0
                           ? zip_fopen_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENCRYPTED)
                           : nullptr;
    if (file == nullptr) continue;
    QByteArray bytes(static_cast<qsizetype>(st.comp_size) + 64, '\0');
    const zip_int64_t n = zip_fread(file, bytes.data(), static_cast<zip_uint64_t>(bytes.size()));
    zip_fclose(file);
    bytes.resize(n < 0 ? 0 : static_cast<qsizetype>(n));
    items[static_cast<qint64>(st.size)] = bytes;
  }
  zip_discard(zip);
  return items;
}

}  // namespace jov::test
