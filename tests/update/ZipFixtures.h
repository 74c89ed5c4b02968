#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <utility>
#include <vector>

namespace jov::test {

// One item of a zip built for a test: any stored name, optionally marked as a symbolic link.
struct ZipItem {
  QByteArray name;
  QByteArray data;
  bool link = false;
};

// Writes a zip with exactly these items, names as given (hostile ones included); returns its bytes.
inline QByteArray MakeZip(const QString& path, const std::vector<ZipItem>& items) {
  QFile::remove(path);
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const ZipItem& item : items) {
    zip_source_t* source =
        zip_source_buffer(zip, item.data.constData(), static_cast<zip_uint64_t>(item.data.size()), 0);
    const zip_int64_t index = zip_file_add(zip, item.name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (item.link)
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  zip_close(zip);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace jov::test
