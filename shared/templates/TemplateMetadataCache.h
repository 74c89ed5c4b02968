#pragma once

#include <QString>
#include <map>
#include <memory>
#include <utility>

#include "platform/files/FileStamp.h"
#include "shared/templates/TemplateMetadata.h"

namespace jov {

// Metadata of template files, each read once and reused while its file keeps its stamp: reading
// it opens the file's archive, and a page asks for it every time it is made.
class TemplateMetadataCache {
 public:
  // The file's metadata as TTemplateManager::ReadMetadata reads it; nullptr for any failure.
  const TTemplateMetadata* Read(const QString& fileName, TTemplateKind kind);

 private:
  struct Entry {
    FileStamp stamp;
    std::unique_ptr<TTemplateMetadata> metadata;
  };
  std::map<std::pair<QString, TTemplateKind>, Entry> entries_;
};

}  // namespace jov
