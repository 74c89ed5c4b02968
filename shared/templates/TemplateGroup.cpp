/*
 * Reads and writes a group template's "metadata.xml": the common metadata plus a list of
 * languages, each owning its template file entries. Load extracts the item, parses it with
 * GetGroup_template and builds the objects through their node constructors, so any conversion
 * error inside a node ends the whole Load. Save builds a fresh document from what is in memory and
 * writes it whole.
 */
#include "shared/templates/TemplateGroup.h"

#include <QBuffer>

namespace jov {
namespace {

[[noreturn]] void RaiseIndex(int index) {
  throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

}  // namespace

void TFileMetadata::Read(const TXMLTemplateType& node) {
  File = node.Get_File();
  Name = node.Get_Name();
  Title = node.Get_Title();
  Purewp = node.Get_Purewp();
  ChangedByAppVersion = node.Get_ChangedByAppVersion();
  Category = node.Get_Category();
  // An EConvertError from TextToGuid passes up to TTemplateGroup::Load, which turns it into False.
  Guid = TextToGuid(node.Get_Guid());
}

void TFileMetadata::Write(const TXMLTemplateType& node) const {
  node.Set_File(File);
  node.Set_Name(Name);
  node.Set_Title(Title);
  node.Set_Purewp(Purewp);
  node.Set_ChangedByAppVersion(ChangedByAppVersion);
  node.Set_Category(Category);
  node.Set_Guid(GuidToText(Guid));
}

TFileMetadata& TLanguage::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseIndex(index);
  return *Files[static_cast<size_t>(index)];
}

void TLanguage::Read(const TXMLLanguageType& node) {
  // Clearing first makes Read replace the list rather than add to it.
  Files.clear();
  Lang = node.Get_Lang();
  Text = node.Get_Text();
  const TXMLTemplatesType templates = node.Get_Templates();
  for (int i = 0; i < templates.Count(); ++i)
    Files.push_back(std::make_unique<TFileMetadata>(templates.Get_Template(i)));
}

void TLanguage::Write(const TXMLLanguageType& node) const {
  node.Set_Lang(Lang);
  node.Set_Text(Text);
  const TXMLTemplatesType templates = node.Get_Templates();
  // Each file is appended after any "template" items the node already has; on a new document there
  // are none.
  for (const auto& file : Files) file->Write(templates.Add());
}

TTemplateGroup::TTemplateGroup(const QString& fileName, TTemplateFileMode mode)
    : TTemplateFileBase(TTemplateKind::Group, fileName, mode) {
  // The derived constructor calls this because, during the base constructor, the call to the
  // virtual Load would not reach this class's Load.
  LoadOrRaise();
}

TLanguage& TTemplateGroup::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseIndex(index);
  return *Languages[static_cast<size_t>(index)];
}

bool TTemplateGroup::Load() {
  try {
    // If reading fails partway, the languages read before the failure stay in the list.
    Languages.clear();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ReadEntry(QStringLiteral("metadata.xml"), buffer);
    const TXMLGrouptemplateType group = GetGroup_template(buffer);
    // False keeps FileName as the path that was opened instead of the one stored in the document.
    Metadata().Read(group.Get_Metadata(), false);
    const TXMLLanguagesType languages = group.Get_Languages();
    for (int i = 0; i < languages.Count(); ++i)
      Languages.push_back(std::make_unique<TLanguage>(languages.Get_Language(i)));
    return true;
  } catch (...) {
    return false;
  }
}

void TTemplateGroup::Save(QIODevice& stream) {
  // A new document is used, so only the languages in memory are written.
  const TXMLGrouptemplateType group = NewGroup_template();
  Metadata().Write(group.Get_Metadata());
  const TXMLLanguagesType languages = group.Get_Languages();
  for (const auto& language : Languages) language->Write(languages.Add());
  group.SaveDocument(stream);
}

}  // namespace jov
