#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Exception.h"

namespace jov {

// The three hives the programs use. Each is one text file in the REGEDIT4 form:
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT under $XDG_CONFIG_HOME, HKEY_LOCAL_MACHINE under the
// first folder of $XDG_CONFIG_DIRS (read-only for the programs).
enum class HKey { CurrentUser, LocalMachine, ClassesRoot };

// REG_SZ and REG_DWORD; Unknown for a value that does not exist.
enum class RegDataType { Unknown, String, Integer };

JOV_DECLARE_EXCEPTION(ERegistryException, Exception);

// Keys and typed values of one hive, as the class library's registry object offered them:
// a current key, opened absolute (leading "\") or relative to the current key; names are
// compared without regard to case and keep the case they were created with. Every read
// looks at the file as it is now; every write takes an exclusive lock and replaces the file.
class TRegistry {
 public:
  explicit TRegistry(HKey root = HKey::CurrentUser, bool readOnly = false);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKey RootKey() const;
  QString CurrentPath() const;

  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key);
  void CloseKey();
  bool KeyExists(const QString& key) const;
  bool ValueExists(const QString& name) const;
  RegDataType GetDataType(const QString& name) const;

  // Reading a value as the wrong type raises ERegistryException.
  QString ReadString(const QString& name) const;
  int ReadInteger(const QString& name) const;
  bool ReadBool(const QString& name) const;
  void WriteString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int value);
  void WriteBool(const QString& name, bool value);
  bool DeleteValue(const QString& name);
  bool DeleteKey(const QString& key);
  QStringList GetKeyNames() const;
  QStringList GetValueNames() const;

  // Where a hive's file lies in this process's environment.
  static QString HiveFilePath(HKey root);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace jov
