/*
 * Holds a storage file's metadata as Name=Value lines and converts them to and from the text kept
 * in the file's comment. Text out: lines joined with CR LF, converted to Windows-1252, then
 * scrambled. Text in: hex text is unscrambled with a scramble table and decoded, while other text
 * is kept as it is, then split into lines. Dates are stored as day text with an optional hour and
 * minute.
 */
#include "shared/storage/StorageMetaData.h"

#include <QRegularExpression>
#include <string_view>

#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/text/Windows1252.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {
namespace {

const QString kEnvironment = QStringLiteral("JovEnvironment");
const QString kCreated = QStringLiteral("Created");
const QString kLastModified = QStringLiteral("LastModified");

bool IsHexText(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // An empty text counts as hex here; both DecodeText overloads test for empty first.
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f'))) return false;
  }
  return true;
}

// Splits at CR LF, lone CR and lone LF; a NUL ends the text; a final line break adds no empty line.
QStringList SplitLines(const QString& text) {
  QStringList lines;
  const qsizetype nul = text.indexOf(QChar(0));
  const QStringView all = QStringView(text).left(nul < 0 ? text.size() : nul);
  // Counted first: a list grown line by line moves its strings several times.
  lines.reserve(all.count(QLatin1Char('\n')) + all.count(QLatin1Char('\r')) + 1);
  qsizetype start = 0;
  for (qsizetype i = 0; i < all.size(); ++i) {
    const QChar c = all[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(all.mid(start, i - start).toString());
    // A CR followed by LF is one break: "A\r\nB\rC\nD\n" gives A, B, C, D, while "A\n\nB" gives A,
    // an empty line and B.
    if (c == QLatin1Char('\r') && i + 1 < all.size() && all[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < all.size()) lines.append(all.mid(start).toString());
  return lines;
}

}  // namespace

TStorageMetaData::TStorageMetaData() {
  SetEnvironment(QStringLiteral("win32"));
  SetCreated(Clock().Now());
  SetLastModified(Clock().Now());
  // Cleared after the three setters, which each mark the object modified, so a new object counts
  // as unchanged.
  modified_ = false;
}

void TStorageMetaData::Assign(const TStorageMetaData* source) {
  if (source == nullptr || source == this) return;
  lines_ = source->lines_;
  modified_ = source->modified_;
}

QString TStorageMetaData::GetMetaData(const QString& name) const { return lines_.Value(name); }

void TStorageMetaData::SetMetaData(const QString& name, const QString& value) {
  // NUL, LF and CR are refused because SplitLines would cut the value there when the text is read
  // back.
  for (char16_t code : {char16_t(0), char16_t(10), char16_t(13)}) {
    if (value.contains(QChar(code)))
      throw Exception(
          QStringLiteral("A value with a character #%1 has been set in TStorageMetaData.SetMetaData "
                         "with Name %2")
              .arg(int(code))
              .arg(name));
  }
  lines_.SetValue(name, value);
  modified_ = true;
}

QString TStorageMetaData::GetDescription() const { return GetMetaData(QStringLiteral("Description")); }
QString TStorageMetaData::GetPassword() const { return GetMetaData(QStringLiteral("Password")); }
void TStorageMetaData::SetEnvironment(const QString& value) { SetMetaData(kEnvironment, value); }
void TStorageMetaData::SetCreated(const QDateTime& dateTime) {
  SetMetaData(kCreated, DateTimeToText(dateTime));
}
void TStorageMetaData::SetLastModified(const QDateTime& dateTime) {
  SetMetaData(kLastModified, DateTimeToText(dateTime));
}
QDateTime TStorageMetaData::GetCreated() const { return TextToDateTime(GetMetaData(kCreated)); }

void TStorageMetaData::SetText(const QString& text) { lines_.SetLines(SplitLines(DecodeText(text))); }

void TStorageMetaData::SetText(const QString& text, const TScrambleTable& table) {
  lines_.SetLines(SplitLines(DecodeText(text, table)));
}

QString TStorageMetaData::GetPlainText() const {
  QString text;
  // Every line, the last included, ends in CR LF; SplitLines adds no empty line for the final
  // break, so the lines come back unchanged.
  for (const QString& line : lines_.Lines()) text += line + QStringLiteral("\r\n");
  return text;
}

QString TStorageMetaData::GetText() const { return EncodeText(GetPlainText()); }

QString TStorageMetaData::DateTimeToText(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return {};
  const QDate date = dateTime.date();
  // Outside years 1 to 9999 the text is empty, and SetMetaData with an empty value deletes the
  // line.
  if (date.year() < 1 || date.year() > 9999) return {};
  const QString day = QStringLiteral("%1-%2-%3")
                          .arg(date.year(), 4, 10, QLatin1Char('0'))
                          .arg(date.month(), 2, 10, QLatin1Char('0'))
                          .arg(date.day(), 2, 10, QLatin1Char('0'));
  const QTime time = dateTime.time();
  // Midnight gives only the day; otherwise hour and minute follow and seconds are dropped, so
  // 14:05:09 is written as " 14:05".
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return day;
  return day + QStringLiteral(" %1:%2")
                   .arg(time.hour(), 2, 10, QLatin1Char('0'))
                   .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QDateTime TStorageMetaData::ZeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

QDateTime TStorageMetaData::TextToDateTime(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return ZeroDateTime();
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  QTime time(0, 0);
  // Seconds are optional; a missing group gives empty text, which toInt turns into 0.
  if (m.hasCaptured(4)) time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  // A matched but impossible value, such as month 13 or hour 25, also gives ZeroDateTime.
  if (!date.isValid() || !time.isValid()) return ZeroDateTime();
  return QDateTime(date, time);
}

QString TStorageMetaData::EncodeText(const QString& plainText) {
  // The scrambled bytes are carried as a QString through fromLatin1, one character per byte.
  return QString::fromLatin1(ScrambleText(ToWindows1252(plainText)));
}

QString TStorageMetaData::DecodeText(const QString& text) {
  // The table is a setting: read only for a text that needs it.
  if (text.isEmpty() || !IsHexText(text)) return text;
  return DecodeText(text, CurrentScrambleTable());
}

QString TStorageMetaData::DecodeText(const QString& text, const TScrambleTable& table) {
  // Text that is empty or not entirely hex is taken as plain and returned unchanged.
  if (text.isEmpty() || !IsHexText(text)) return text;
  QByteArray plain = UnscrambleHexText(text.toLatin1(), table);
  // A NUL as the first character of the "DeklMode" value would end the text at that point.
  // A plain search: the general one prepares a skip table per call, dear for a short comment.
  const std::string_view bytes(plain.constData(), static_cast<size_t>(plain.size()));
  const size_t found = bytes.find("DeklMode");
  const qsizetype key = found == std::string_view::npos ? -1 : static_cast<qsizetype>(found);
  // Only the first "DeklMode" found is examined; key + 9 < size keeps the index inside the bytes.
  if (key >= 0 && key + 9 < plain.size() && plain[key + 9] == '\0') plain[key + 9] = '0';
  return FromWindows1252(plain);
}

}  // namespace jov
