/*
 * Reads and writes the user-data XML: a versioned root, one project element with the customer
 * data, template, signature and current year, then one year element per financial year holding
 * used files and per-node state. UserDataReader walks the document with a QXmlStreamReader and
 * turns every structural or parse error into an EngineError naming the line. WriteUserData writes
 * the same layout, leaving out node states with nothing set and attributes at their defaults,
 * which the reader in turn reads back as those defaults.
 */
#include "standins/brumkor/UserData.h"

#include <QDate>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "standins/brumkor/EngineError.h"

namespace jov::brumkor {

namespace {

constexpr QStringView kRoot = u"brumkor-userdata";
constexpr QStringView kVersion = u"1";

QString BoolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

class UserDataReader {
 public:
  explicit UserDataReader(const QByteArray& xml) : xml_(xml) {}

  UserData Read() {
    UserData data;
    if (!xml_.readNextStartElement()) Fail(QStringLiteral("no document element"));
    if (xml_.name() != kRoot) Fail(QStringLiteral("this is not a user-data file of the engine"));
    if (xml_.attributes().value(QLatin1String("version")) != kVersion)
      Fail(QStringLiteral("unknown version"));
    while (Next()) {
      if (xml_.name() == u"project") {
        const auto a = xml_.attributes();
        data.signature = a.value(QLatin1String("signature")).toString();
        data.customerName = a.value(QLatin1String("customer-name")).toString();
        data.customerSSN = a.value(QLatin1String("customer-ssn")).toString();
        data.customerClientId = a.value(QLatin1String("customer-client-id")).toString();
        data.templateName = a.value(QLatin1String("template")).toString();
        data.currentYear = a.value(QLatin1String("current-year")).toString();
        xml_.skipCurrentElement();
      } else if (xml_.name() == u"year") {
        YearData year = ReadYear();
        if (data.FindYear(year.period)) Fail(QStringLiteral("the year %1 is there twice").arg(year.period));
        data.years.push_back(std::move(year));
      } else {
        Fail(QStringLiteral("unexpected element \"%1\"").arg(xml_.name()));
      }
    }
    while (!xml_.atEnd()) xml_.readNext();
    Check();
    // Every period has passed IsPeriodText, so an empty current year never matches; a file without
    // a project element therefore fails at the next check.
    if (data.years.empty()) Fail(QStringLiteral("no financial year"));
    if (!data.FindYear(data.currentYear)) Fail(QStringLiteral("the current year is not one of the years"));
    return data;
  }

 private:
  // Each failure throws, so Read returns only fully checked data; the line number is where the
  // reader stood.
  [[noreturn]] void Fail(const QString& what) {
    throw EngineError(
        QStringLiteral("The user data is not valid (line %1): %2.").arg(xml_.lineNumber()).arg(what));
  }
  void Check() {
    if (xml_.hasError()) Fail(xml_.errorString());
  }
  // readNextStartElement also returns false on a parse error, so the check keeps an error from
  // passing for the end of the element.
  bool Next() {
    const bool found = xml_.readNextStartElement();
    Check();
    return found;
  }

  YearData ReadYear() {
    YearData year;
    year.period = xml_.attributes().value(QLatin1String("period")).toString();
    if (!IsPeriodText(year.period)) Fail(QStringLiteral("\"%1\" is not a financial year").arg(year.period));
    while (Next()) {
      const auto a = xml_.attributes();
      if (xml_.name() == u"used-file") {
        // A later used-file of the same type, or a later node with the same id, replaces the
        // earlier one.
        year.usedFiles[a.value(QLatin1String("type")).toString()] = a.value(QLatin1String("path")).toString();
        xml_.skipCurrentElement();
      } else if (xml_.name() == u"node") {
        const QString id = a.value(QLatin1String("id")).toString();
        if (id.isEmpty()) Fail(QStringLiteral("a node without id"));
        year.nodes[id] = ReadNode();
      } else {
        Fail(QStringLiteral("unexpected element \"%1\"").arg(xml_.name()));
      }
    }
    return year;
  }

  NodeState ReadNode() {
    NodeState s;
    const auto a = xml_.attributes();
    // Only the text 1 counts as true, matching BoolText; an absent attribute reads as false.
    s.checked = a.value(QLatin1String("checked")) == u"1";
    s.value = a.value(QLatin1String("value")).toString();
    s.signedBy = a.value(QLatin1String("signed-by")).toString();
    s.date = a.value(QLatin1String("date")).toString();
    // Without the attribute, expanded keeps NodeState's default; 1 and 0 record an explicit
    // choice.
    if (a.hasAttribute(QLatin1String("expanded")))
      s.expanded = a.value(QLatin1String("expanded")) == u"1" ? 1 : 0;
    // hasParam records that the attribute was present even when empty, so an empty stored
    // parameter stays distinct from none.
    if (a.hasAttribute(QLatin1String("param"))) {
      s.hasParam = true;
      s.param = a.value(QLatin1String("param")).toString();
    }
    while (Next()) {
      if (xml_.name() == u"note") {
        // readElementText can fail on malformed content, hence the check after it.
        s.note = xml_.readElementText();
        Check();
      } else if (xml_.name() == u"file") {
        const auto f = xml_.attributes();
        s.files.append({f.value(QLatin1String("id")).toString(), f.value(QLatin1String("path")).toString(),
                        f.value(QLatin1String("description")).toString(),
                        f.value(QLatin1String("embedded")) == u"1"});
        xml_.skipCurrentElement();
      } else {
        Fail(QStringLiteral("unexpected element \"%1\"").arg(xml_.name()));
      }
    }
    return s;
  }

  QXmlStreamReader xml_;
};

}  // namespace

// WriteUserData skips a node state for which this holds, so a state with nothing set leaves no
// trace in the file.
bool NodeState::IsEmpty() const {
  return !checked && value.isEmpty() && signedBy.isEmpty() && date.isEmpty() && note.isEmpty() &&
         expanded < 0 && !hasParam && files.isEmpty();
}

YearData* UserData::FindYear(const QString& period) {
  // Exact text match, first one in order; the reader keeps periods unique.
  for (YearData& y : years)
    if (y.period == period) return &y;
  return nullptr;
}

const YearData* UserData::FindYear(const QString& period) const {
  // The const form reuses the search; the returned pointer is made const again.
  return const_cast<UserData*>(this)->FindYear(period);
}

bool IsPeriodText(const QString& text) {
  // Anchored, so the whole text must be two ISO dates joined by a hyphen.
  static const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})-(\\d{4}-\\d{2}-\\d{2})$"));
  const auto m = form.match(text);
  if (!m.hasMatch()) return false;
  const QDate first = QDate::fromString(m.captured(1), Qt::ISODate);
  const QDate last = QDate::fromString(m.captured(2), Qt::ISODate);
  // A month 13 passes the pattern but fails QDate; a one-day period passes, and one whose first
  // day follows its last fails.
  return first.isValid() && last.isValid() && first <= last;
}

QByteArray WriteUserData(const UserData& data) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement(kRoot.toString());
  w.writeAttribute(QStringLiteral("version"), kVersion.toString());
  w.writeStartElement(QStringLiteral("project"));
  w.writeAttribute(QStringLiteral("signature"), data.signature);
  w.writeAttribute(QStringLiteral("customer-name"), data.customerName);
  w.writeAttribute(QStringLiteral("customer-ssn"), data.customerSSN);
  w.writeAttribute(QStringLiteral("customer-client-id"), data.customerClientId);
  w.writeAttribute(QStringLiteral("template"), data.templateName);
  w.writeAttribute(QStringLiteral("current-year"), data.currentYear);
  w.writeEndElement();
  for (const YearData& y : data.years) {
    w.writeStartElement(QStringLiteral("year"));
    w.writeAttribute(QStringLiteral("period"), y.period);
    for (const auto& [type, path] : y.usedFiles) {
      w.writeStartElement(QStringLiteral("used-file"));
      w.writeAttribute(QStringLiteral("type"), type);
      w.writeAttribute(QStringLiteral("path"), path);
      w.writeEndElement();
    }
    for (const auto& [id, s] : y.nodes) {
      if (s.IsEmpty()) continue;
      w.writeStartElement(QStringLiteral("node"));
      w.writeAttribute(QStringLiteral("id"), id);
      // checked is written only when set, since an absent attribute reads back as false.
      if (s.checked) w.writeAttribute(QStringLiteral("checked"), BoolText(true));
      if (!s.value.isEmpty()) w.writeAttribute(QStringLiteral("value"), s.value);
      if (!s.signedBy.isEmpty()) w.writeAttribute(QStringLiteral("signed-by"), s.signedBy);
      if (!s.date.isEmpty()) w.writeAttribute(QStringLiteral("date"), s.date);
      if (s.expanded >= 0) w.writeAttribute(QStringLiteral("expanded"), BoolText(s.expanded == 1));
      if (s.hasParam) w.writeAttribute(QStringLiteral("param"), s.param);
      if (!s.note.isEmpty()) w.writeTextElement(QStringLiteral("note"), s.note);
      for (const LinkedFile& f : s.files) {
        w.writeStartElement(QStringLiteral("file"));
        w.writeAttribute(QStringLiteral("id"), f.id);
        w.writeAttribute(QStringLiteral("path"), f.path);
        w.writeAttribute(QStringLiteral("description"), f.description);
        w.writeAttribute(QStringLiteral("embedded"), BoolText(f.embedded));
        w.writeEndElement();
      }
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

// Throws EngineError on any invalid document instead of returning partial data.
UserData ParseUserData(const QByteArray& xml) { return UserDataReader(xml).Read(); }

}  // namespace jov::brumkor
