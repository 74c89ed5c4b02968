/*
 * Provides typed wrappers over an XML document for template metadata and group templates, plus the
 * text forms of states, dates, times and long descriptions. Each wrapper holds a shared pointer to
 * the document together with one element. The getters and setters work on child elements that are
 * created when missing, and lists raise EListError for a bad index. GetMetadata and
 * GetGroup_template parse a stream and require a named root. NewMetadata and NewGroup_template
 * start an empty document with that root, which SaveDocument later writes whole.
 */
#include "shared/templates/TemplateXml.h"

#include <QStringList>
#include <algorithm>

#include "shared/framework/VersionOrder.h"

namespace jov {
namespace {

bool AllDigits(const QString& text) {
  // Empty is not digits, so a version such as "1..2", with an empty part, is compared as plain
  // text.
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

[[noreturn]] void RaiseIndex(int index) {
  throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

XmlElement ItemAt(const XmlElement& parent, const char* name, int index) {
  // A negative index never reaches ChildAt; an index past the end gives a null element, and both
  // raise EListError.
  const XmlElement item = index < 0 ? XmlElement() : parent.ChildAt(QString::fromLatin1(name), index);
  if (item.IsNull()) RaiseIndex(index);
  return item;
}

XmlElement InsertItem(XmlElement parent, const char* name, int index) {
  // An index equal to the count is allowed and appends; with two children, 2 appends and 3 raises.
  if (index < 0 || index > parent.ChildCount(QString::fromLatin1(name))) RaiseIndex(index);
  return parent.InsertChild(index, QString::fromLatin1(name));
}

std::shared_ptr<XmlDocument> ParseWithRoot(QIODevice& stream, const char* rootName) {
  // readAll starts at the stream's current position, which is why ReadEntry rewinds first.
  auto document = std::make_shared<XmlDocument>(XmlDocument::ParseMemory(stream.readAll()));
  const XmlElement root = document->Root();
  // The root name must match exactly, including case.
  if (root.IsNull() || root.Name() != QLatin1String(rootName))
    throw EXmlError(QStringLiteral("The document's root is \"%1\", not \"%2\".")
                        .arg(root.Name(), QString::fromLatin1(rootName)));
  return document;
}

std::shared_ptr<XmlDocument> NewWithRoot(const char* rootName) {
  auto document = std::make_shared<XmlDocument>();
  document->CreateRoot(QString::fromLatin1(rootName));
  return document;
}

}  // namespace

bool TemplateFileVersionAccepted(const QString& fileVersion) {
  const QString ours = QString::fromLatin1(kTemplateFileVersion);
  // Numbers joined by dots are ordered by their numbers; any other text by its characters, so
  // that "abc" and "1.0.0-beta" count as newer than ours and are refused.
  const QStringList parts = fileVersion.split(u'.');
  // Splitting an empty text gives one empty part, which AllDigits rejects; the isEmpty test sends
  // the empty version to the version comparison instead. Numeric parts compare by value, so "1.10"
  // is after "1.9".
  if (fileVersion.isEmpty() || std::all_of(parts.begin(), parts.end(), AllDigits))
    return CompareVersionTexts(fileVersion, ours) <= 0;
  // Here "1.10" would sort before "1.9", because the texts are compared character by character.
  return QString::compare(fileVersion, ours, Qt::CaseSensitive) <= 0;
}

QString TemplateStateToText(TTemplateState state) {
  // Every state other than User is written as "system".
  return state == TTemplateState::User ? QStringLiteral("user") : QStringLiteral("system");
}

TTemplateState TextToTemplateState(const QString& text) {
  // "user" in any case reads as User; any other text, including an empty one, reads as System.
  return text.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0 ? TTemplateState::User
                                                                       : TTemplateState::System;
}

QString TemplateDateToText(TDateTime date) {
  // 0 means no date and is written as empty text.
  if (date == 0) return QString();
  const QDate d = ToQDate(date);
  // Only the year is padded; month 3 and day 7 give "-3-7" after the year.
  return QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month()).arg(d.day());
}

TDateTime TemplateTextToDate(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return 0;
  const QStringList parts = trimmed.split(u'-');
  // Both padded and unpadded months and days are accepted, but signs, inner spaces and longer
  // fields are rejected.
  if (parts.size() == 3 && AllDigits(parts[0]) && AllDigits(parts[1]) && AllDigits(parts[2]) &&
      parts[0].size() <= 4 && parts[1].size() <= 2 && parts[2].size() <= 2) {
    // A date that TryEncodeDate cannot encode, such as month 13, falls through to the error.
    if (const auto date = TryEncodeDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt())) return *date;
  }
  // The message quotes the text as given, before trimming.
  throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

QString TemplateTimeToText(TDateTime time) {
  // Only the hour and minute are written; the date part and the seconds are dropped.
  const QTime t = ToQDateTime(time).time();
  return QStringLiteral("%1:%2")
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

TDateTime TemplateTextToTime(const QString& text) {
  const QString trimmed = text.trimmed();
  // Empty text reads as 0, just as empty text does in TemplateTextToDate.
  if (trimmed.isEmpty()) return 0;
  const QStringList parts = trimmed.split(u':');
  if (parts.size() == 2 && AllDigits(parts[0]) && AllDigits(parts[1]) && parts[0].size() <= 2 &&
      parts[1].size() <= 2) {
    // Seconds are always 0, matching what TemplateTimeToText writes.
    if (const auto time = TryEncodeTime(parts[0].toInt(), parts[1].toInt(), 0)) return *time;
  }
  throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
}

QString LongDescriptionToText(const QString& text) {
  // Empty text becomes an empty value, unlike one empty line, which becomes "\"\"".
  if (text.isEmpty()) return QString();
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.append(line);
      line.clear();
      // CR LF counts as one break, while a lone CR or LF is a break of its own, so "a\r\rb" gives
      // three lines.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += c;
    }
  }
  // An empty last line is not kept, so "a\n" is stored as "a".
  if (!line.isEmpty()) lines.append(line);
  // A text that is only one line break becomes a quoted empty field; reading that back gives empty
  // text.
  if (lines.size() == 1 && lines[0].isEmpty()) return QStringLiteral("\"\"");
  for (QString& l : lines) {
    // A line is quoted only when it holds a comma or a quote, for example: say "hi", ok becomes
    // "say ""hi"", ok".
    if (l.contains(u',') || l.contains(u'"')) {
      l.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      l = u'"' + l + u'"';
    }
  }
  // The line "a" followed by the line "b,c" is stored as: a,"b,c"
  return lines.join(u',');
}

QString TextToLongDescription(const QString& value) {
  // An empty value gives empty text, not one empty line.
  if (value.isEmpty()) return QString();
  QStringList lines;
  const qsizetype n = value.size();
  qsizetype pos = 0;
  for (;;) {
    QString line;
    // In a quoted field, a doubled quote stands for one quote and a single quote ends the field;
    // an unclosed quote runs to the end of the value.
    if (pos < n && value[pos] == u'"') {
      ++pos;
      while (pos < n) {
        if (value[pos] == u'"') {
          if (pos + 1 < n && value[pos + 1] == u'"') {
            line += u'"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        line += value[pos++];
      }
    }
    while (pos < n && value[pos] != u',') line += value[pos++];
    lines.append(line);
    if (pos >= n) break;
    ++pos;  // the comma; one at the very end still adds the empty last line
  }
  // The value a,"b,c" reads back as "a", CR LF, "b,c".
  return lines.join(QStringLiteral("\r\n"));
}

void TXMLTemplateNode::SaveDocument(QIODevice& stream) const {
  const QByteArray bytes = document_->Save();
  // A short write raises instead of leaving a truncated document unreported.
  if (stream.write(bytes) != bytes.size())
    throw EXmlError(QStringLiteral("The document could not be written: %1").arg(stream.errorString()));
}

XmlElement TXMLTemplateNode::Child(const char* name) const {
  // The handle is copied so that this const method can call GetOrAddChild. Because a missing child
  // is added, even getters on a parsed document can add empty elements.
  XmlElement element = element_;
  return element.GetOrAddChild(QString::fromLatin1(name));
}

// An absent field reads as the text of the element just added.
QString TXMLTemplateNode::ChildText(const char* name) const { return Child(name).Text(); }

void TXMLTemplateNode::SetChildText(const char* name, const QString& value) const {
  Child(name).SetText(value);
}

TTemplateState TXMLMetadataType::Get_State() const { return TextToTemplateState(ChildText("state")); }
QString TXMLMetadataType::Get_BasedOnName() const { return ChildText("based-on-name"); }
QString TXMLMetadataType::Get_Name() const { return ChildText("name"); }
QString TXMLMetadataType::Get_FileVersion() const { return ChildText("file-version"); }
QString TXMLMetadataType::Get_Description() const { return ChildText("description"); }
QString TXMLMetadataType::Get_LongDescription() const {
  // The stored comma form is turned back into lines joined by CR LF.
  return TextToLongDescription(ChildText("long-description"));
}
QString TXMLMetadataType::Get_TemplateType() const { return ChildText("template-type"); }
QString TXMLMetadataType::Get_AppVersion() const { return ChildText("app-version"); }
QString TXMLMetadataType::Get_LawOfTemplate() const { return ChildText("law-of-template"); }
TDateTime TXMLMetadataType::Get_CreationDate() const {
  // An empty or absent creation date reads as 0; a malformed one raises EConvertError.
  return TemplateTextToDate(ChildText("creation-date"));
}
QString TXMLMetadataType::Get_Filename() const { return ChildText("filename"); }

void TXMLMetadataType::Set_State(TTemplateState value) const {
  SetChildText("state", TemplateStateToText(value));
}
void TXMLMetadataType::Set_BasedOnName(const QString& value) const { SetChildText("based-on-name", value); }
void TXMLMetadataType::Set_Name(const QString& value) const { SetChildText("name", value); }
void TXMLMetadataType::Set_FileVersion(const QString& value) const { SetChildText("file-version", value); }
void TXMLMetadataType::Set_Description(const QString& value) const { SetChildText("description", value); }
void TXMLMetadataType::Set_LongDescription(const QString& value) const {
  SetChildText("long-description", LongDescriptionToText(value));
}
void TXMLMetadataType::Set_TemplateType(const QString& value) const { SetChildText("template-type", value); }
void TXMLMetadataType::Set_AppVersion(const QString& value) const { SetChildText("app-version", value); }
void TXMLMetadataType::Set_LawOfTemplate(const QString& value) const {
  SetChildText("law-of-template", value);
}
void TXMLMetadataType::Set_CreationDate(TDateTime value) const {
  SetChildText("creation-date", TemplateDateToText(value));
}
void TXMLMetadataType::Set_Filename(const QString& value) const { SetChildText("filename", value); }

TDateTime TXMLUserChangesType::Get_Date() const { return TemplateTextToDate(ChildText("date")); }
TDateTime TXMLUserChangesType::Get_Time() const { return TemplateTextToTime(ChildText("time")); }
void TXMLUserChangesType::Set_Date(TDateTime value) const { SetChildText("date", TemplateDateToText(value)); }
void TXMLUserChangesType::Set_Time(TDateTime value) const { SetChildText("time", TemplateTimeToText(value)); }

QString TXMLTemplateType::Get_Name() const { return ChildText("name"); }
QString TXMLTemplateType::Get_File() const { return ChildText("file"); }
QString TXMLTemplateType::Get_Guid() const { return ChildText("guid"); }
QString TXMLTemplateType::Get_Category() const { return ChildText("category"); }
// Only exactly "true" is true; "True" or "1" read as false.
bool TXMLTemplateType::Get_Purewp() const { return ChildText("purewp") == QLatin1String("true"); }
QString TXMLTemplateType::Get_Title() const { return ChildText("title"); }
QString TXMLTemplateType::Get_ChangedByAppVersion() const { return ChildText("changed-by-app-version"); }
TXMLUserChangesType TXMLTemplateType::Get_UserChanges() const {
  // The "user-changes" element is created when absent, so the wrapper always has an element.
  return TXMLUserChangesType(document_, Child("user-changes"));
}

void TXMLTemplateType::Set_Name(const QString& value) const { SetChildText("name", value); }
void TXMLTemplateType::Set_File(const QString& value) const { SetChildText("file", value); }
void TXMLTemplateType::Set_Guid(const QString& value) const { SetChildText("guid", value); }
void TXMLTemplateType::Set_Category(const QString& value) const { SetChildText("category", value); }
void TXMLTemplateType::Set_Purewp(bool value) const {
  SetChildText("purewp", value ? QStringLiteral("true") : QStringLiteral("false"));
}
void TXMLTemplateType::Set_Title(const QString& value) const { SetChildText("title", value); }
void TXMLTemplateType::Set_ChangedByAppVersion(const QString& value) const {
  SetChildText("changed-by-app-version", value);
}

// Only children named "template" are counted, the same set that Get_Template and Insert index
// into.
int TXMLTemplatesType::Count() const { return element_.ChildCount(QStringLiteral("template")); }
TXMLTemplateType TXMLTemplatesType::Get_Template(int index) const {
  return TXMLTemplateType(document_, ItemAt(element_, "template", index));
}
TXMLTemplateType TXMLTemplatesType::Add() const {
  XmlElement element = element_;
  // Add always appends after the existing items.
  return TXMLTemplateType(document_, element.AddChild(QStringLiteral("template")));
}
TXMLTemplateType TXMLTemplatesType::Insert(int index) const {
  return TXMLTemplateType(document_, InsertItem(element_, "template", index));
}

// The language code and text are attributes of the element, not child elements.
QString TXMLLanguageType::Get_Lang() const { return element_.Attribute(QStringLiteral("lang")); }
QString TXMLLanguageType::Get_Text() const { return element_.Attribute(QStringLiteral("text")); }
TXMLTemplatesType TXMLLanguageType::Get_Templates() const {
  return TXMLTemplatesType(document_, Child("templates"));
}
void TXMLLanguageType::Set_Lang(const QString& value) const {
  XmlElement element = element_;
  element.SetAttribute(QStringLiteral("lang"), value);
}
void TXMLLanguageType::Set_Text(const QString& value) const {
  XmlElement element = element_;
  element.SetAttribute(QStringLiteral("text"), value);
}

int TXMLLanguagesType::Count() const { return element_.ChildCount(QStringLiteral("language")); }
TXMLLanguageType TXMLLanguagesType::Get_Language(int index) const {
  return TXMLLanguageType(document_, ItemAt(element_, "language", index));
}
TXMLLanguageType TXMLLanguagesType::Add() const {
  XmlElement element = element_;
  return TXMLLanguageType(document_, element.AddChild(QStringLiteral("language")));
}
TXMLLanguageType TXMLLanguagesType::Insert(int index) const {
  return TXMLLanguageType(document_, InsertItem(element_, "language", index));
}

TXMLMetadataType TXMLGrouptemplateType::Get_Metadata() const {
  return TXMLMetadataType(document_, Child("metadata"));
}
TXMLLanguagesType TXMLGrouptemplateType::Get_Languages() const {
  return TXMLLanguagesType(document_, Child("languages"));
}

TXMLGrouptemplateType GetGroup_template(QIODevice& stream) {
  auto document = ParseWithRoot(stream, "group-template");
  // Root is taken in a statement of its own, because inside the call the move into the first
  // parameter could empty the pointer before Root is evaluated.
  const XmlElement root = document->Root();
  // The wrapper shares ownership of the document, which stays alive as long as any wrapper made
  // from it.
  return TXMLGrouptemplateType(std::move(document), root);
}

TXMLGrouptemplateType NewGroup_template() {
  auto document = NewWithRoot("group-template");
  // A new document has only the root; the getters create the children as they are used.
  const XmlElement root = document->Root();
  return TXMLGrouptemplateType(std::move(document), root);
}

TXMLMetadataType GetMetadata(QIODevice& stream) {
  auto document = ParseWithRoot(stream, "metadata");
  const XmlElement root = document->Root();
  return TXMLMetadataType(std::move(document), root);
}

TXMLMetadataType NewMetadata() {
  auto document = NewWithRoot("metadata");
  const XmlElement root = document->Root();
  return TXMLMetadataType(std::move(document), root);
}

}  // namespace jov
