/*
 * Writes a document view's settings to the shared settings instance, under a section named from an
 * optional key. The icon mode is stored by name, not by number, and the visible groups as a count
 * followed by numbered entries. GroupName and Metadata are not written.
 */
#include "desktop/documents/ExternalDocumentViewFrameSettings.h"

#include "shared/framework/JOVSettings.h"

namespace jov {

// Each name matches its enum member; a value outside the enum falls back to "All".
QString ShowDocumentTypeIconsName(DocumentTypeIcons value) {
  switch (value) {
    case DocumentTypeIcons::None:
      return QStringLiteral("None");
    case DocumentTypeIcons::All:
      return QStringLiteral("All");
    case DocumentTypeIcons::AllLinks:
      return QStringLiteral("AllLinks");
    case DocumentTypeIcons::BrokenLinks:
      return QStringLiteral("BrokenLinks");
    case DocumentTypeIcons::Embedded:
      return QStringLiteral("Embedded");
  }
  return QStringLiteral("All");
}

// An empty key gives the bare section; e.g. key "Plan" gives "ExternalDocuments\Plan".
QString TExternalDocumentViewFrameSettings::SectionName(const QString& key) {
  return key.isEmpty() ? QStringLiteral("ExternalDocuments") : QStringLiteral("ExternalDocuments\\") + key;
}

void TExternalDocumentViewFrameSettings::Save(const QString& key) const {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  const QString section = SectionName(key);
  settings.WriteSectionVersion(section);
  settings.WriteString(section, QStringLiteral("ShowDocumentTypeIcons"),
                       ShowDocumentTypeIconsName(ShowDocumentTypeIcons));
  settings.WriteBool(section, QStringLiteral("SaveAsLinkSetting"), SaveAsLinkSetting);
  settings.WriteBool(section, QStringLiteral("AsLinkCheckedByDefault"), AsLinkCheckedByDefault);
  settings.WriteString(section, QStringLiteral("DefaultDescriptionOfDocument"), DefaultDescriptionOfDocument);
  // The count comes first, so a reader knows how many VisibleGroups0, VisibleGroups1, and so on,
  // entries to read.
  settings.WriteInteger(section, QStringLiteral("VisibleGroupsCount"),
                        static_cast<int>(VisibleGroups.size()));
  for (qsizetype i = 0; i < VisibleGroups.size(); ++i) {
    settings.WriteString(section, QStringLiteral("VisibleGroups%1").arg(i), VisibleGroups[i]);
  }
  settings.WriteInteger(section, QStringLiteral("LevelsInTree"), LevelsInTree);
  settings.WriteString(section, QStringLiteral("DefaultDirectory"), DefaultDirectory);
}

}  // namespace jov
