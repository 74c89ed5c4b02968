#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/versioninfo/VersionRecord.h"

namespace jov {

// Version numbers are 64 bits: major (bits 48..63), minor, release, build (bits 0..15).
using TVersion = quint64;

// The version data of one file: fixed numbers, translations and a string table.
// Translation indexes outside 0 .. TranslationCount()-1 raise EListError.
class TVersionInfoBase {
 public:
  virtual ~TVersionInfoBase() = default;

  int TranslationCount() const { return translationCount_; }
  bool Loaded() const { return loaded_; }

  virtual QString GetValue(const QString& key) const = 0;
  virtual quint16 Charset(int index) const = 0;
  virtual quint16 Language(int index) const = 0;
  virtual QString LanguageName(int index) const = 0;
  virtual TVersion FileVersion() const = 0;
  virtual TVersion ProductVersion() const = 0;
  virtual quint32 FileFlags() const = 0;
  virtual quint64 FileDate() const = 0;
  virtual quint32 FileSubtype() const = 0;
  virtual quint32 FileType() const = 0;
  virtual quint32 FileOS() const = 0;
  // "1.4.2.17"; short: "1.4.2", or "1.4" when the release is 0 (the build is never shown).
  static QString VersionToString(bool shortForm, TVersion version);
  // Up to four "."-separated decimal parts, missing ones 0, text after the fourth ignored.
  // Raises EConvertError for a part that is no number from 0 to 65535.
  static TVersion StringToVersion(const QString& text);
  virtual QString GetValueByLangCP(const QString& key, quint16 language, quint16 charset) const = 0;
  // The value of key under translation (e.g. "040904b0"); empty when missing or nothing is loaded.
  virtual QString GetValueByKey(const QString& key, const QString& translation) const = 0;
  virtual QString GetValueByTranslation(const QString& key, int index) const = 0;

 protected:
  int translationCount_ = 0;
  bool loaded_ = false;
};

// The version data stamped into an ELF file by the build; a file without it (or one that
// cannot be read) is not loaded: numbers 0, values empty.
class TFileVersionInfo : public TVersionInfoBase {
 public:
  explicit TFileVersionInfo(const QString& fileName);

  QString GetValue(const QString& key) const override;
  quint16 Charset(int index) const override;
  quint16 Language(int index) const override;
  QString LanguageName(int index) const override;
  TVersion FileVersion() const override;
  TVersion ProductVersion() const override;
  quint32 FileFlags() const override;
  quint64 FileDate() const override;
  quint32 FileSubtype() const override;
  quint32 FileType() const override;
  quint32 FileOS() const override;
  QString GetValueByLangCP(const QString& key, quint16 language, quint16 charset) const override;
  QString GetValueByKey(const QString& key, const QString& translation) const override;
  QString GetValueByTranslation(const QString& key, int index) const override;

 private:
  const versioninfo::Translation& TranslationAt(int index) const;
  std::optional<versioninfo::VersionRecord> record_;
};

class TVersionInfo {
 public:
  explicit TVersionInfo(const QString& fileName);
  const TVersionInfoBase& Info() const { return *info_; }

  // The file version of fileName as text; "0.0.0.0" / "0.0" for a file without version data.
  static QString GetFileVersionText(const QString& fileName, bool shortForm);

 private:
  std::unique_ptr<TFileVersionInfo> info_;
};

}  // namespace jov
