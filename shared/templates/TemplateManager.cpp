/*
 * Runs static searches over template files. The ";" folder list is made absolute, sorted and
 * deduplicated; each folder is searched with the mask, and each candidate file is opened to read
 * its metadata. FindTemplates keeps the files that match the type, the minimum version and the law
 * filter, then sorts the results. FindTemplate returns a clone of the first file that matches the
 * type and the name, reading through a cache when one is given.
 */
#include "shared/templates/TemplateManager.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "shared/framework/FileUtils.h"
#include "shared/framework/VersionOrder.h"
#include "shared/templates/CommaList.h"
#include "shared/templates/TemplateFile.h"
#include "shared/templates/TemplateGroup.h"
#include "shared/templates/TemplateMetadataCache.h"

namespace jov {
namespace {

// The default QCollator follows the user's locale; only case sensitivity is changed here.
QCollator CaseInsensitiveCollator() {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// Each comma item becomes one "Name=Value" line of the list.
TNameValueList PairsOf(const QString& commaText) {
  TNameValueList list;
  list.SetLines(SplitCommaText(commaText));
  return list;
}

// Callers trim first, so " * " counts as a wildcard.
bool IsWildcard(const QString& value) { return value.isEmpty() || value == QLatin1String("*"); }

}  // namespace

bool TTemplateManager::ReadMetadata(const QString& fileName, TTemplateKind kind,
                                    std::unique_ptr<TTemplateMetadata>& metadata) {
  // Reset at the start so every failure path returns with a null pointer.
  metadata.reset();
  try {
    std::unique_ptr<TTemplateFileBase> file;
    if (kind == TTemplateKind::Single)
      file = std::make_unique<TTemplateFile>(fileName, TTemplateFileMode::tfmRead);
    else if (kind == TTemplateKind::Group)
      file = std::make_unique<TTemplateGroup>(fileName, TTemplateFileMode::tfmRead);
    else
      return false;
    // A clone, because the file object, and with it the open archive, goes away at the end of this
    // scope.
    metadata = file->Metadata().Clone();
    return true;
  } catch (...) {
    metadata.reset();
    return false;
  }
}

QStringList TTemplateManager::SearchFolders(const QString& folders) {
  QStringList list;
  for (const QString& item : folders.split(u';')) {
    // An empty item would otherwise mean the current folder (or the root once "/" is added).
    if (item.isEmpty()) continue;
    // cleanPath resolves "." and ".." and drops a trailing slash, so "x/../y" and "y/" end up as
    // the same path before the "/" is added.
    QString path = QDir::cleanPath(QFileInfo(item).absoluteFilePath());
    if (!path.endsWith(u'/')) path += u'/';
    list.append(path);
  }
  const QCollator collator = CaseInsensitiveCollator();
  // Paths that the collator ranks equal keep the order they were given in.
  std::stable_sort(list.begin(), list.end(),
                   [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  QStringList unique;
  // The comparison is exact, so two paths that differ only in case are both kept.
  for (const QString& path : list)
    if (!unique.contains(path)) unique.append(path);
  return unique;
}

QStringList TTemplateManager::CandidateFiles(const QString& folders, const QString& mask) {
  QStringList all;
  for (const QString& folder : SearchFolders(folders)) {
    QStringList files;
    FindFiles(folder, mask, QString(), files, true, false);
    all.append(files);
  }
  return all;
}

void TTemplateManager::FindTemplates(const QString& folders, const QString& mask, const QString& templateType,
                                     const QString& filter, TTemplateKind kind, TTemplateMetadataList& list,
                                     const QString& minAppVersion) {
  // The filter is parsed once and used for every file.
  const TNameValueList filterList = PairsOf(filter);
  for (const QString& file : CandidateFiles(folders, mask)) {
    std::unique_ptr<TTemplateMetadata> metadata;
    if (!ReadMetadata(file, kind, metadata)) continue;
    // The type must match exactly, including case.
    if (metadata->TemplateType != templateType) continue;
    // Only user templates are held to the minimum version; a system template passes whatever its
    // AppVersion.
    if (!minAppVersion.isEmpty() && metadata->State == TTemplateState::User &&
        CompareVersionTexts(metadata->AppVersion, minAppVersion) < 0)
      continue;
    if (MatchesFilter(filterList, PairsOf(metadata->LawOfTemplate))) list.push_back(std::move(metadata));
  }
  // The sort covers the whole list, including entries that were already in it before this call.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return CompareTemplates(*a, *b) < 0; });
}

bool TTemplateManager::MatchesFilter(const TNameValueList& filterList, const TNameValueList& lawList) {
  for (const QString& line : filterList.Lines()) {
    // A line without "=" uses the whole line as the name with an empty value, which matches any
    // law.
    const qsizetype eq = line.indexOf(u'=');
    const QString name = eq < 0 ? line : line.left(eq);
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    // Only the whole value is trimmed here; the name is not trimmed.
    if (!MatchesFilterValue(name, value.trimmed(), lawList)) return false;
  }
  return true;
}

bool TTemplateManager::MatchesFilterValue(const QString& name, const QString& filterValue,
                                          const TNameValueList& lawList) {
  if (IsWildcard(filterValue.trimmed())) return true;
  // A named filter that is not a wildcard fails when the law does not mention that name.
  if (lawList.IndexOfName(name) < 0) return false;
  const QString lawValue = lawList.Value(name).trimmed();
  if (IsWildcard(lawValue)) return true;
  QStringList lawAlternatives = SplitDelimitedText(lawValue, u'|');
  for (QString& alternative : lawAlternatives) alternative = alternative.trimmed();
  // Filter alternatives are not trimmed one by one. For example, the filter "Kind=a|b" against the
  // law "Kind= b | c" compares "a" and "b" with "b" and "c" and matches on "b"; the filter "a| b"
  // would look for " b".
  for (const QString& alternative : SplitDelimitedText(filterValue, u'|'))
    if (lawAlternatives.contains(alternative)) return true;
  return false;
}

int TTemplateManager::CompareTemplates(const TTemplateMetadata& a, const TTemplateMetadata& b) {
  // System sorts before User whatever the descriptions; only templates in the same state go on to
  // the text comparison.
  if (a.State != b.State) return a.State == TTemplateState::System ? -1 : 1;
  return CaseInsensitiveCollator().compare(a.Description, b.Description);
}

bool TTemplateManager::FindTemplate(const QString& folders, const QString& mask, const QString& templateType,
                                    const QString& name, TTemplateKind kind,
                                    std::unique_ptr<TTemplateMetadata>& metadata,
                                    TemplateMetadataCache* cache) {
  metadata.reset();
  for (const QString& file : CandidateFiles(folders, mask)) {
    std::unique_ptr<TTemplateMetadata> read;
    const TTemplateMetadata* found = nullptr;
    // The cache keeps ownership of what it returns; the pointer is valid only within this search.
    if (cache != nullptr)
      found = cache->Read(file, kind);
    else if (ReadMetadata(file, kind, read))
      found = read.get();
    if (found != nullptr && found->TemplateType == templateType && found->Name == name) {
      // A file read here hands over its own object; a cached entry is cloned, so the caller owns a
      // copy and the cache keeps its original.
      metadata = read ? std::move(read) : found->Clone();
      return true;
    }
  }
  return false;
}

}  // namespace jov
