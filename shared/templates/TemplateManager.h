#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "shared/storage/NameValueList.h"
#include "shared/templates/TemplateMetadata.h"

namespace jov {

class TemplateMetadataCache;

// Finds template files on disk and reads their metadata. Folders are given as one text separated
// by ";"; masks likewise ("*.wft"). Every candidate file is opened on each search.
class TTemplateManager {
 public:
  TTemplateManager() = delete;

  // A clone of the file's metadata (FileName its path) and True; nullptr and False for any failure.
  static bool ReadMetadata(const QString& fileName, TTemplateKind kind,
                           std::unique_ptr<TTemplateMetadata>& metadata);

  // Appends the templates of TemplateType (exact) that pass the filter to List and sorts the whole
  // list. With a MinAppVersion, user templates whose AppVersion is below it in version order are
  // left out. Filter and each template's LawOfTemplate are comma texts of Name=Value pairs.
  // Unreadable files are skipped silently.
  static void FindTemplates(const QString& folders, const QString& mask, const QString& templateType,
                            const QString& filter, TTemplateKind kind, TTemplateMetadataList& list,
                            const QString& minAppVersion = QString());

  // True when every filter pair matches the law (an empty filter matches all).
  static bool MatchesFilter(const TNameValueList& filterList, const TNameValueList& lawList);
  // An empty or "*" value on either side matches; else any "|" alternative of the filter value
  // must equal one of the law value's (trimmed) alternatives exactly.
  static bool MatchesFilterValue(const QString& name, const QString& filterValue,
                                 const TNameValueList& lawList);
  // System templates first, then by Description without regard to case in the user's locale.
  static int CompareTemplates(const TTemplateMetadata& a, const TTemplateMetadata& b);

  // The first template of TemplateType with exactly that Name, searched as FindTemplates does;
  // with a cache, files that did not change since it read them are not opened again.
  static bool FindTemplate(const QString& folders, const QString& mask, const QString& templateType,
                           const QString& name, TTemplateKind kind,
                           std::unique_ptr<TTemplateMetadata>& metadata,
                           TemplateMetadataCache* cache = nullptr);

  // The folders of a ";" list in search order: each made absolute with a trailing "/", sorted by
  // the user's locale without regard to case, exact duplicates and empty items dropped.
  static QStringList SearchFolders(const QString& folders);
  // The files of the folders that match the mask, folder by folder.
  static QStringList CandidateFiles(const QString& folders, const QString& mask);
};

}  // namespace jov
