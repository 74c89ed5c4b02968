#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/xml/Xml.h"

namespace jov {

// Which state images the document tree shows.
enum class DocumentTypeIcons : uint8_t { None = 0, All = 1, AllLinks = 2, BrokenLinks = 3, Embedded = 4 };

// How one document view shows and adds documents.
class TExternalDocumentViewFrameSettings {
 public:
  DocumentTypeIcons ShowDocumentTypeIcons = DocumentTypeIcons::All;
  // The link choice of the attach dialog becomes the next default.
  bool SaveAsLinkSetting = true;
  bool AsLinkCheckedByDefault = false;
  QString DefaultDescriptionOfDocument;
  // When not empty, only documents whose group path is listed (in any case) are shown.
  QStringList VisibleGroups;
  // Levels of group folders: -1 a folder per group name, 0 none, 1 or 2 the top group, n the
  // first n - 1 groups.
  int32_t LevelsInTree = -1;
  QString DefaultDirectory;
  // Given to documents added in the view.
  QString GroupName;
  const XmlDocument* Metadata = nullptr;

  // Writes the values to "ExternalDocuments", or "ExternalDocuments\<Key>" for a key.
  void Save(const QString& key) const;
  static QString SectionName(const QString& key);
};

// The stored name of each mode: "None", "All", "AllLinks", "BrokenLinks", "Embedded".
QString ShowDocumentTypeIconsName(DocumentTypeIcons value);

}  // namespace jov
