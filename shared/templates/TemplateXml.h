#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

#include "platform/xml/Xml.h"
#include "shared/framework/JovDate.h"

namespace jov {

// The template's state as stored in "metadata.xml".
enum class TTemplateState : int { System = 0, User = 1 };
// A single template's metadata document has the root "metadata", a group template's "group-template".
enum class TTemplateKind : int { Single = 0, Group = 1 };

// The "file-version" every metadata document is written with, and the newest one that is read.
inline constexpr const char* kTemplateFileVersion = "1.0.0";

// True when a document of that "file-version" may be read: not above 1.0.0 in version order
// (the empty text included).
bool TemplateFileVersionAccepted(const QString& fileVersion);

// "system" and "user"; reading ignores case, and any other text (the empty one too) is system.
QString TemplateStateToText(TTemplateState state);
TTemplateState TextToTemplateState(const QString& text);

// Dates as year-month-day without leading zeros on month and day ("2007-3-5"); the date 0 is the
// empty text. Reading raises EConvertError for a text that is no such date.
QString TemplateDateToText(TDateTime date);
TDateTime TemplateTextToDate(const QString& text);
// A time of day as "hh:nn"; the empty text is 0. Reading raises EConvertError.
QString TemplateTimeToText(TDateTime time);
TDateTime TemplateTextToTime(const QString& text);

// The lines of a multi-line text as one value: lines joined with ",", a line holding "," or a
// double quote enclosed in double quotes with inner quotes doubled; a single empty line is "".
QString LongDescriptionToText(const QString& text);
// The value back to lines joined with CR LF.
QString TextToLongDescription(const QString& value);

// An element of a template metadata document. Getters create a missing child element empty, as
// the document binding always did; setters replace the text of the first child of that name or
// append one. Each node keeps its document alive.
class TXMLTemplateNode {
 public:
  TXMLTemplateNode() = default;
  TXMLTemplateNode(std::shared_ptr<XmlDocument> document, XmlElement element)
      : document_(std::move(document)), element_(element) {}

  XmlElement Element() const { return element_; }
  const std::shared_ptr<XmlDocument>& Document() const { return document_; }
  bool IsNull() const { return element_.IsNull(); }

  // The whole document the node belongs to, as written to a stream.
  void SaveDocument(QIODevice& stream) const;

 protected:
  QString ChildText(const char* name) const;
  void SetChildText(const char* name, const QString& value) const;
  XmlElement Child(const char* name) const;

  std::shared_ptr<XmlDocument> document_;
  XmlElement element_;
};

// "metadata".
class TXMLMetadataType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;

  TTemplateState Get_State() const;
  QString Get_BasedOnName() const;
  QString Get_Name() const;
  QString Get_FileVersion() const;
  QString Get_Description() const;
  QString Get_LongDescription() const;
  QString Get_TemplateType() const;
  QString Get_AppVersion() const;
  QString Get_LawOfTemplate() const;
  TDateTime Get_CreationDate() const;
  QString Get_Filename() const;

  void Set_State(TTemplateState value) const;
  void Set_BasedOnName(const QString& value) const;
  void Set_Name(const QString& value) const;
  void Set_FileVersion(const QString& value) const;
  void Set_Description(const QString& value) const;
  void Set_LongDescription(const QString& value) const;
  void Set_TemplateType(const QString& value) const;
  void Set_AppVersion(const QString& value) const;
  void Set_LawOfTemplate(const QString& value) const;
  void Set_CreationDate(TDateTime value) const;
  void Set_Filename(const QString& value) const;
};

// "user-changes" of a "template": present in the documents, not used by the programs.
class TXMLUserChangesType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;
  TDateTime Get_Date() const;
  TDateTime Get_Time() const;
  void Set_Date(TDateTime value) const;
  void Set_Time(TDateTime value) const;
};

// "template" of a group template's language.
class TXMLTemplateType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;

  QString Get_Name() const;
  QString Get_File() const;
  QString Get_Guid() const;
  QString Get_Category() const;
  // True only for the exact text "true".
  bool Get_Purewp() const;
  QString Get_Title() const;
  QString Get_ChangedByAppVersion() const;
  TXMLUserChangesType Get_UserChanges() const;

  void Set_Name(const QString& value) const;
  void Set_File(const QString& value) const;
  void Set_Guid(const QString& value) const;
  void Set_Category(const QString& value) const;
  void Set_Purewp(bool value) const;
  void Set_Title(const QString& value) const;
  void Set_ChangedByAppVersion(const QString& value) const;
};

// "templates": the collection of "template". An index outside it raises EListError.
class TXMLTemplatesType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;
  int Count() const;
  TXMLTemplateType Get_Template(int index) const;
  TXMLTemplateType Add() const;
  TXMLTemplateType Insert(int index) const;
};

// "language", with the attributes "lang" and "text".
class TXMLLanguageType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;
  QString Get_Lang() const;
  QString Get_Text() const;
  TXMLTemplatesType Get_Templates() const;
  void Set_Lang(const QString& value) const;
  void Set_Text(const QString& value) const;
};

// "languages": the collection of "language". An index outside it raises EListError.
class TXMLLanguagesType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;
  int Count() const;
  TXMLLanguageType Get_Language(int index) const;
  TXMLLanguageType Add() const;
  TXMLLanguageType Insert(int index) const;
};

// "group-template".
class TXMLGrouptemplateType : public TXMLTemplateNode {
 public:
  using TXMLTemplateNode::TXMLTemplateNode;
  TXMLMetadataType Get_Metadata() const;
  TXMLLanguagesType Get_Languages() const;
};

// A document read from Stream whose root must be "group-template" (EXmlError otherwise).
TXMLGrouptemplateType GetGroup_template(QIODevice& stream);
// A new document with an empty root "group-template".
TXMLGrouptemplateType NewGroup_template();
// A document read from Stream whose root must be "metadata" (EXmlError otherwise).
TXMLMetadataType GetMetadata(QIODevice& stream);
// A new document with an empty root "metadata".
TXMLMetadataType NewMetadata();

}  // namespace jov
