/*
 * Reads one file's version record once, in TFileVersionInfo's constructor, and answers every later
 * query from that held record. Numeric fields join their two 32-bit halves into 64 bits. Queries
 * by translation index pass through TranslationAt for the bounds check. String lookups build an
 * eight-hex-digit translation key and scan the string table. The static helpers convert a TVersion
 * to and from dotted text.
 */
#include "shared/framework/VersionInfo.h"

#include <QStringList>

#include "platform/Exception.h"
#include "platform/languages/LanguageList.h"

namespace jov {

namespace {

// Shifts the wanted 16-bit field down, and the cast drops the fields above it; e.g.
// 0x0001000400020011 shifted by 32 gives 4.
quint16 Part(TVersion v, int shift) { return static_cast<quint16>(v >> shift); }

// The cast comes before the shift so the upper half lands in bits 32..63 instead of being lost in
// 32-bit arithmetic.
TVersion Join(quint32 ms, quint32 ls) { return static_cast<TVersion>(ms) << 32 | ls; }

}  // namespace

QString TVersionInfoBase::VersionToString(bool shortForm, TVersion version) {
  const quint16 major = Part(version, 48), minor = Part(version, 32), release = Part(version, 16),
                build = Part(version, 0);
  if (!shortForm) return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
  if (release == 0) return QStringLiteral("%1.%2").arg(major).arg(minor);
  return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
}

TVersion TVersionInfoBase::StringToVersion(const QString& text) {
  // A text with no '.' is a single part, so "7" is major 7 with the rest 0; an empty text throws
  // because its one part is empty.
  const QStringList parts = text.split(QLatin1Char('.'));
  TVersion version = 0;
  for (int i = 0; i < 4; ++i) {
    quint64 value = 0;
    if (i < parts.size()) {
      const QString& part = parts[i];
      // An empty part starts as not-digits, so "1..2" throws instead of reading as 1.0.2.
      bool digitsOnly = !part.isEmpty();
      for (QChar c : part) digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
      if (!digitsOnly) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
      // A part above 65535 would silently wrap into another version.
      bool ok = false;
      value = part.toULongLong(&ok);
      if (!ok || value > 0xFFFF)
        throw EConvertError(QStringLiteral("'%1' is not a valid version number part").arg(part));
    }
    // Each part sits 16 bits lower than the one before: "1.4.2" gives 1<<48 | 4<<32 | 2<<16 with
    // build 0. The loop stops after four parts.
    version |= value << (48 - 16 * i);
  }
  return version;
}

TFileVersionInfo::TFileVersionInfo(const QString& fileName)
    : record_(versioninfo::ReadVersionRecord(fileName)) {
  // translationCount_ stays 0 when nothing was read, so every index then fails in TranslationAt.
  loaded_ = record_.has_value();
  if (loaded_) translationCount_ = static_cast<int>(record_->translations.size());
}

const versioninfo::Translation& TFileVersionInfo::TranslationAt(int index) const {
  if (!loaded_ || index < 0 || index >= translationCount_)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return record_->translations[static_cast<std::size_t>(index)];
}

// Uses translation 0, so when nothing is loaded or there are no translations this raises
// EListError rather than giving empty text.
QString TFileVersionInfo::GetValue(const QString& key) const { return GetValueByTranslation(key, 0); }
quint16 TFileVersionInfo::Charset(int index) const { return TranslationAt(index).codePage; }
quint16 TFileVersionInfo::Language(int index) const { return TranslationAt(index).language; }
QString TFileVersionInfo::LanguageName(int index) const { return languages::Name(Language(index)); }

TVersion TFileVersionInfo::FileVersion() const {
  return record_ ? Join(record_->fileVersionMS, record_->fileVersionLS) : 0;
}
TVersion TFileVersionInfo::ProductVersion() const {
  return record_ ? Join(record_->productVersionMS, record_->productVersionLS) : 0;
}
quint32 TFileVersionInfo::FileFlags() const {
  // Only the flag bits that the mask marks as valid are reported.
  return record_ ? record_->fileFlags & record_->fileFlagsMask : 0;
}
quint64 TFileVersionInfo::FileDate() const {
  return record_ ? Join(record_->fileDateMS, record_->fileDateLS) : 0;
}
quint32 TFileVersionInfo::FileSubtype() const { return record_ ? record_->fileSubtype : 0; }
quint32 TFileVersionInfo::FileType() const { return record_ ? record_->fileType : 0; }
quint32 TFileVersionInfo::FileOS() const { return record_ ? record_->fileOS : 0; }

QString TFileVersionInfo::GetValueByLangCP(const QString& key, quint16 language, quint16 charset) const {
  // The key is the language and then the charset, each as four zero-padded lower-case hex digits:
  // language 0x0409 with charset 0x04B0 gives "040904b0".
  return GetValueByKey(
      key,
      QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(charset, 4, 16, QLatin1Char('0')));
}

QString TFileVersionInfo::GetValueByKey(const QString& key, const QString& translation) const {
  if (!record_) return {};
  // Names in the string table match without regard to case, as version-resource lookups do.
  for (const versioninfo::StringEntry& e : record_->strings)
    if (e.translation.compare(translation, Qt::CaseInsensitive) == 0 &&
        e.key.compare(key, Qt::CaseInsensitive) == 0)
      return e.value;
  return {};
}

QString TFileVersionInfo::GetValueByTranslation(const QString& key, int index) const {
  return GetValueByLangCP(key, Language(index), Charset(index));
}

TVersionInfo::TVersionInfo(const QString& fileName) : info_(std::make_unique<TFileVersionInfo>(fileName)) {}

// Builds a temporary TVersionInfo, so the file is read again on each call.
QString TVersionInfo::GetFileVersionText(const QString& fileName, bool shortForm) {
  const TVersionInfo info(fileName);
  return TVersionInfoBase::VersionToString(shortForm, info.Info().FileVersion());
}

}  // namespace jov
