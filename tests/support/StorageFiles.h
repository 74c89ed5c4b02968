#pragma once

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>

#include "shared/storage/JOVZipFile.h"
#include "shared/storage/StorageMetaData.h"

namespace jov::test {

// A storage file as the storage check sees it: a zip archive with one item and the metadata,
// scrambled, in its comment. Returns the path.
inline QString MakeStorageFile(const QString& path, const QList<QPair<QString, QString>>& metadata) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  TStorageMetaData meta;
  for (const auto& [name, value] : metadata) meta.SetMetaData(name, value);
  auto zip = CreateZipFile();
  zip->Open(path, false);
  QBuffer buffer;
  buffer.setData("<index/>");
  buffer.open(QIODevice::ReadOnly);
  zip->AddStream(buffer, "index.xml");
  zip->set_Comment(meta.GetText());
  zip->Close();
  return path;
}

inline QString MakeStorageFile(const QString& path, const QString& description) {
  return MakeStorageFile(path, {{QStringLiteral("Description"), description}});
}

}  // namespace jov::test
