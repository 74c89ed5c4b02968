#pragma once

#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

#include "shared/framework/JovDate.h"
#include "shared/templates/TemplateXml.h"

namespace jov {

// What a template file tells about itself ("metadata.xml"): its name, state, type, description,
// creation date, the application version it needs and the law by which templates are filtered.
class TTemplateMetadata {
 public:
  // All texts empty, State system, CreationDate now.
  TTemplateMetadata(TTemplateKind kind, const QString& fileName);

  TTemplateKind Kind;
  QString FileName;
  TTemplateState State = TTemplateState::System;
  QString Name;
  QString BasedOnName;
  QString Description;
  QString TemplateType;
  QString AppVersion;
  QString LawOfTemplate;
  // The time of day is not stored; 0 is no date.
  TDateTime CreationDate = 0;
  QString LongDescription;

  // Everything but Kind and FileName.
  void Assign(const TTemplateMetadata& source);
  // Same Kind and FileName, then Assign.
  std::unique_ptr<TTemplateMetadata> Clone() const;

  // Reads a document whose root must be "metadata".
  void LoadFromStream(QIODevice& stream, bool withFileName);
  // Refuses a newer "file-version" ("The template is made in a never version.") before changing
  // anything; a bad "creation-date" raises EConvertError after the fields before it were read.
  void Read(const TXMLMetadataType& node, bool withFileName);
  void Write(const TXMLMetadataType& node) const;
  // A new document with the root "metadata", written whole into Stream.
  void SaveNew(QIODevice& stream) const;
};

using TTemplateMetadataList = std::vector<std::unique_ptr<TTemplateMetadata>>;

}  // namespace jov
