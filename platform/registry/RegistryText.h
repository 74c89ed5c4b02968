#pragma once

// Private to platform/registry.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

#include "platform/registry/Registry.h"

namespace jov::registry {

struct Value {
  QString name;  // as created; the empty name is the key's default value ("@")
  RegDataType type = RegDataType::String;
  QString text;
  quint32 dword = 0;
};

// One key of a hive held in memory. Children and values are found by their upper-cased
// name and keep the name they were created with.
struct Key {
  QString name;
  std::map<QString, Key> keys;
  std::map<QString, Value> values;

  static QString Fold(const QString& name) { return name.toUpper(); }

  // nullptr when a key on the path is missing; the empty path is this key.
  Key* Find(const QStringList& path);
  // Creates the missing keys of the path.
  Key& Make(const QStringList& path);
  // Removes the last key of the path with all its subkeys; false when it is missing.
  bool Remove(const QStringList& path);
};

// Keys nest at most this deep, as in the Windows registry; deeper would exhaust the stack when a
// hive is written or freed.
inline constexpr int kMaxKeyDepth = 512;

// The REGEDIT4 text form of a hive whose root is called hiveName ("HKEY_CURRENT_USER").
// Parse raises ERegistryException naming fileName and the line when the text is not in that form
// or nests keys deeper than kMaxKeyDepth.
Key Parse(const QByteArray& text, const QString& hiveName, const QString& fileName);
QByteArray Serialize(const Key& root, const QString& hiveName);

}  // namespace jov::registry
