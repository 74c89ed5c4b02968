/*
 * Holds what a template says about itself and moves it to and from a "metadata" XML node. Kind and
 * FileName identify the object, so Assign and Clone leave them out of what is copied. Read checks
 * the file version before it changes anything, and Write always stamps the version of this build.
 */
#include "shared/templates/TemplateMetadata.h"

#include "platform/clock/Clock.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

TTemplateMetadata::TTemplateMetadata(TTemplateKind kind, const QString& fileName)
    : Kind(kind), FileName(fileName), CreationDate(FromQDateTime(Clock().Now())) {}

void TTemplateMetadata::Assign(const TTemplateMetadata& source) {
  State = source.State;
  Name = source.Name;
  BasedOnName = source.BasedOnName;
  Description = source.Description;
  LongDescription = source.LongDescription;
  TemplateType = source.TemplateType;
  AppVersion = source.AppVersion;
  LawOfTemplate = source.LawOfTemplate;
  // CreationDate is copied as well, so a clone keeps the source's date rather than the new one its
  // constructor set.
  CreationDate = source.CreationDate;
}

std::unique_ptr<TTemplateMetadata> TTemplateMetadata::Clone() const {
  auto clone = std::make_unique<TTemplateMetadata>(Kind, FileName);
  clone->Assign(*this);
  return clone;
}

void TTemplateMetadata::LoadFromStream(QIODevice& stream, bool withFileName) {
  Read(GetMetadata(stream), withFileName);
}

void TTemplateMetadata::Read(const TXMLMetadataType& node, bool withFileName) {
  if (!TemplateFileVersionAccepted(node.Get_FileVersion()))
    throw Exception(ResStr("STemplateNewerVersion", "The template is made in a never version."));
  // TTemplateGroup::Load passes False, keeping the path that was opened.
  if (withFileName) FileName = node.Get_Filename();
  Name = node.Get_Name();
  BasedOnName = node.Get_BasedOnName();
  State = node.Get_State();
  Description = node.Get_Description();
  LongDescription = node.Get_LongDescription();
  TemplateType = node.Get_TemplateType();
  AppVersion = node.Get_AppVersion();
  LawOfTemplate = node.Get_LawOfTemplate();
  CreationDate = node.Get_CreationDate();
}

void TTemplateMetadata::Write(const TXMLMetadataType& node) const {
  node.Set_Filename(FileName);
  // The version read from the file is not kept; every write stamps kTemplateFileVersion.
  node.Set_FileVersion(QString::fromLatin1(kTemplateFileVersion));
  node.Set_Name(Name);
  // An empty BasedOnName leaves the element out of the document.
  if (!BasedOnName.isEmpty()) node.Set_BasedOnName(BasedOnName);
  node.Set_Description(Description);
  node.Set_LongDescription(LongDescription);
  node.Set_State(State);
  node.Set_TemplateType(TemplateType);
  node.Set_AppVersion(AppVersion);
  node.Set_LawOfTemplate(LawOfTemplate);
  // A CreationDate of 0 is written as empty text, which Get_CreationDate reads back as 0.
  node.Set_CreationDate(CreationDate);
}

void TTemplateMetadata::SaveNew(QIODevice& stream) const {
  const TXMLMetadataType node = NewMetadata();
  Write(node);
  node.SaveDocument(stream);
}

}  // namespace jov
