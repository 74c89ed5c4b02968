#include "shared/templates/TemplateMetadataCache.h"

#include "shared/templates/TemplateManager.h"

namespace jov {

const TTemplateMetadata* TemplateMetadataCache::Read(const QString& fileName, TTemplateKind kind) {
  const std::optional<FileStamp> stamp = FileStamp::Of(fileName);
  const auto key = std::make_pair(fileName, kind);
  const auto found = entries_.find(key);
  if (found != entries_.end()) {
    if (stamp && found->second.stamp == *stamp) return found->second.metadata.get();
    entries_.erase(found);
  }
  if (!stamp) return nullptr;  // a file that cannot be looked at cannot be read either
  std::unique_ptr<TTemplateMetadata> metadata;
  TTemplateManager::ReadMetadata(fileName, kind, metadata);
  // A file that cannot be read is remembered as such until it changes.
  return entries_.emplace(key, Entry{*stamp, std::move(metadata)}).first->second.metadata.get();
}

}  // namespace jov
