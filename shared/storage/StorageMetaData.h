#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "shared/storage/JOVCrypt.h"
#include "shared/storage/NameValueList.h"

namespace jov {

// The Name=Value metadata every storage file carries in its zip comment. Written scrambled, read in
// the scrambled and in the plain form. The "Password" value is a secret: it never reaches a log.
class TStorageMetaData {
 public:
  // "JovEnvironment"=win32, "Created" and "LastModified" = now; not modified.
  TStorageMetaData();
  // No lines at all, not modified: for metadata that SetText fills at once.
  struct NoLines {};
  explicit TStorageMetaData(NoLines) {}

  // Copies lines and Modified; nullptr does nothing.
  void Assign(const TStorageMetaData* source);

  QString GetMetaData(const QString& name) const;
  // Raises jov::Exception for a value holding a NUL, LF or CR (nothing changed). An empty value
  // deletes the line. Sets Modified.
  void SetMetaData(const QString& name, const QString& value);

  QString GetDescription() const;
  QString GetPassword() const;
  void SetEnvironment(const QString& value);
  void SetCreated(const QDateTime& dateTime);
  void SetLastModified(const QDateTime& dateTime);
  // The zero date-time when "Created" is missing or unreadable.
  QDateTime GetCreated() const;

  // Replaces all lines with those of a comment (scrambled or plain). Modified is kept.
  void SetText(const QString& text);
  // The same with a scramble table read beforehand, for reading many comments.
  void SetText(const QString& text, const TScrambleTable& table);
  // The scrambled comment text.
  QString GetText() const;
  // A zip comment, which carries the text, holds at most this many bytes (one per character).
  static constexpr qsizetype kMaxTextSize = 0xFFFF;
  // The plain comment text: every line followed by CR LF.
  QString GetPlainText() const;

  const QStringList& Lines() const { return lines_.Lines(); }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // "yyyy-MM-dd HH:mm", or "yyyy-MM-dd" at exactly midnight; empty for an invalid value.
  static QString DateTimeToText(const QDateTime& dateTime);
  // Reads at least the written form (seconds allowed); the zero date-time when empty or unreadable.
  static QDateTime TextToDateTime(const QString& text);
  // 30 December 1899, 00:00.
  static QDateTime ZeroDateTime();

  // Plain text to comment text (scrambled) and comment text back to plain text.
  static QString EncodeText(const QString& plainText);
  static QString DecodeText(const QString& text);
  static QString DecodeText(const QString& text, const TScrambleTable& table);

 private:
  TNameValueList lines_;
  bool modified_ = false;
};

// How the owner of a storage file sees the metadata of a file just read or about to be replaced.
// Either operation may raise to reject the file or stop the save.
class IStorageMetaDataHandler {
 public:
  virtual ~IStorageMetaDataHandler() = default;
  virtual void HandleMetaData(const TStorageMetaData& metaData, bool reading) = 0;
  virtual void BeforeOverwrite(const TStorageMetaData& oldMetaData, const TStorageMetaData& newMetaData) = 0;
};

}  // namespace jov
