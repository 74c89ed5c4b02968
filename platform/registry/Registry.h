#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Exception.h"

namespace jov {

// The three hives the programs use. Each is one text file in the REGEDIT4 form, in a folder
// "tessdal-registry": HKEY_CURRENT_USER ("user.reg") and HKEY_CLASSES_ROOT ("classes.reg") under
// $XDG_CONFIG_HOME (else ~/.config), HKEY_LOCAL_MACHINE ("machine.reg") under the first folder of
// $XDG_CONFIG_DIRS (else /etc/xdg).
//
// HKEY_LOCAL_MACHINE is read-only for the programs: OpenKey with canCreate fails and every write
// raises. The setup tool and tests make it writable by setting the environment variable
// JOV_REGISTRY_MACHINE_WRITABLE=1.
enum class HKey { CurrentUser, LocalMachine, ClassesRoot };

// REG_SZ and REG_DWORD; Unknown for a value that does not exist.
enum class RegDataType { Unknown, String, Integer };

// Wrong value type, access denied, a file that cannot be read or written. A hive file that
// cannot be parsed makes every operation raise (naming the file and line) and is never overwritten.
JOV_DECLARE_EXCEPTION(ERegistryException, Exception);

// Keys and typed values of one hive, as the class library's registry object offered them:
// a current key (the root at first and after CloseKey), opened absolute (leading "\") or
// relative to the current key; names are compared without regard to case and keep the case
// they were created with; the empty value name is the key's default value. Every read looks
// at the file as it is now; every write takes an exclusive lock and replaces the file.
class TRegistry {
 public:
  // ReadOnly: keys open for reading only, as with KEY_READ access.
  enum Access : bool { ReadWrite = false, ReadOnly = true };
  explicit TRegistry(HKey root = HKey::CurrentUser, Access access = ReadWrite);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKey RootKey() const;
  // The current key's path without a leading "\" (empty at the root).
  QString CurrentPath() const;

  // Opens an existing key; with canCreate a missing key is created, and the key is opened for
  // writing (false when this registry may not write). "" and "\" are the root.
  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key);
  void CloseKey();
  bool KeyExists(const QString& key) const;
  bool ValueExists(const QString& name) const;
  RegDataType GetDataType(const QString& name) const;

  // Reading a value as the wrong type raises ERegistryException; so does ReadInteger or
  // ReadBool of a missing value, while ReadString of a missing value gives the empty text.
  QString ReadString(const QString& name) const;
  int ReadInteger(const QString& name) const;
  bool ReadBool(const QString& name) const;
  // Writes raise ERegistryException when the current key is not open for writing.
  void WriteString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int value);
  void WriteBool(const QString& name, bool value);
  // False when the value or key does not exist. DeleteKey removes the subkeys too.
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
