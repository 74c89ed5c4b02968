#pragma once

#include <QString>
#include <memory>
#include <vector>
#include "shared/framework/GuidText.h"

#include "shared/templates/TemplateFileBase.h"
#include "shared/templates/TemplateXml.h"

namespace jov {

// One template file of a group template's language.
class TFileMetadata {
 public:
  TFileMetadata() = default;
  explicit TFileMetadata(const TXMLTemplateType& node) { Read(node); }

  QString File;
  QString Name;
  QString Title;
  bool Purewp = false;
  QString ChangedByAppVersion;
  QString Category;
  QUuid Guid;

  // A "guid" that is not a braced GUID text raises EConvertError.
  void Read(const TXMLTemplateType& node);
  void Write(const TXMLTemplateType& node) const;
};

// A language of a group template and the template files that belong to it.
class TLanguage {
 public:
  TLanguage() = default;
  explicit TLanguage(const TXMLLanguageType& node) { Read(node); }

  std::vector<std::unique_ptr<TFileMetadata>> Files;
  QString Lang;
  QString Text;

  int Count() const { return static_cast<int>(Files.size()); }
  // An index outside the list raises EListError.
  TFileMetadata& Items(int index) const;

  void Read(const TXMLLanguageType& node);
  void Write(const TXMLLanguageType& node) const;
};

// A group template: "metadata.xml" has the root "group-template" with the metadata and the
// languages with their template files.
class TTemplateGroup : public TTemplateFileBase {
 public:
  TTemplateGroup(const QString& fileName, TTemplateFileMode mode);

  std::vector<std::unique_ptr<TLanguage>> Languages;
  int Count() const { return static_cast<int>(Languages.size()); }
  TLanguage& Items(int index) const;

  bool Load() override;
  void Save(QIODevice& stream) override;
};

}  // namespace jov
