/*
 * Places each hive in a file under the XDG configuration folders and implements TRegistry on top
 * of it. Impl keeps the current key as a list of names and a HiveFile that reloads the file
 * whenever it changed. Reads look keys up in hive.Current() on every call. Writes go through
 * HiveFile::Modify, whose callback looks the current key up again in the tree just read under the
 * lock, since another process may have changed the file after OpenKey. Writing is gated by two
 * flags: canWrite for the whole registry and keyWritable for the key now open.
 */
#include "platform/registry/Registry.h"

#include <QDir>

#include "platform/registry/HiveFile.h"

namespace jov {

using registry::Key;
using registry::Value;

namespace {

const char kFolder[] = "tessdal-registry";

// CurrentUser falls through to the return after the switch, which also covers any value outside
// the enum.
QString HiveName(HKey root) {
  switch (root) {
    case HKey::LocalMachine:
      return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKey::ClassesRoot:
      return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKey::CurrentUser:
      break;
  }
  return QStringLiteral("HKEY_CURRENT_USER");
}

// A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
QString UserConfigFolder() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + "/.config";
}

QString MachineConfigFolder() {
  // The first absolute entry wins: "etc:/opt/xdg:/etc/xdg" gives "/opt/xdg".
  for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) return dir;
  }
  return QStringLiteral("/etc/xdg");
}

// Only the exact text "1" counts; "true" or "yes" leaves the machine hive read-only.
bool MachineWritable() { return qEnvironmentVariable("JOV_REGISTRY_MACHINE_WRITABLE") == QLatin1String("1"); }

}  // namespace

QString TRegistry::HiveFilePath(HKey root) {
  switch (root) {
    case HKey::LocalMachine:
      return MachineConfigFolder() + '/' + kFolder + "/machine.reg";
    case HKey::ClassesRoot:
      return UserConfigFolder() + '/' + kFolder + "/classes.reg";
    case HKey::CurrentUser:
      break;
  }
  return UserConfigFolder() + '/' + kFolder + "/user.reg";
}

struct TRegistry::Impl {
  Impl(HKey r, bool readOnly)
      : root(r),
        canWrite(!readOnly && (r != HKey::LocalMachine || MachineWritable())),
        // The machine's settings are read by every user; the user's own may hold secrets.
        hive(HiveFilePath(r), HiveName(r), r == HKey::LocalMachine ? 0644 : 0600,
             r == HKey::LocalMachine ? 0755 : 0700),
        keyWritable(canWrite) {}

  QStringList Resolve(const QString& key) const {
    // A path without a leading backslash extends the current key: current ["Software", "Jov"] with
    // "Sub\X" gives ["Software", "Jov", "Sub", "X"]. Empty parts are skipped, so "\A\\B" gives
    // ["A", "B"], and "" gives the current key unchanged.
    QStringList path = key.startsWith('\\') ? QStringList() : current;
    path += key.split('\\', Qt::SkipEmptyParts);
    return path;
  }

  QString Describe(const QStringList& path) const {
    return path.isEmpty() ? HiveName(root) : HiveName(root) + '\\' + path.join('\\');
  }

  // Null when the current key has been removed since it was opened, for example by another
  // process.
  Key* CurrentKey() { return hive.Current().Find(current); }

  const Value* FindValue(const QString& name) {
    Key* k = CurrentKey();
    if (k == nullptr) return nullptr;
    auto it = k->values.find(Key::Fold(name));
    return it == k->values.end() ? nullptr : &it->second;
  }

  // A missing value and a value of the other type raise the same error.
  const Value& TypedValue(const QString& name, RegDataType type) {
    const Value* v = FindValue(name);
    if (v == nullptr || v->type != type) {
      throw ERegistryException(
          QStringLiteral("Invalid data type for value '%1' of %2: %3 expected")
              .arg(name, Describe(current),
                   type == RegDataType::String ? QStringLiteral("a text") : QStringLiteral("an integer")));
    }
    return *v;
  }

  void CheckWritable(bool allowed) const {
    if (!allowed) throw ERegistryException(QStringLiteral("Access denied to %1").arg(Describe(current)));
  }

  void SetValue(const QString& name, Value value) {
    CheckWritable(keyWritable);
    value.name = name;
    hive.Modify([&](Key& rootKey) {
      Key* k = rootKey.Find(current);
      if (k == nullptr)
        throw ERegistryException(QStringLiteral("The key %1 no longer exists").arg(Describe(current)));
      // Values are keyed by the folded name; writing "PATH" over an existing "Path" stores the new
      // data under the spelling "Path".
      auto [it, added] = k->values.try_emplace(Key::Fold(name), value);
      if (!added) {
        value.name = it->second.name;  // the first writer's spelling stays
        it->second = value;
      }
      // Always true, so the file is rewritten even when the data did not change.
      return true;
    });
  }

  HKey root;
  bool canWrite;
  registry::HiveFile hive;
  QStringList current;
  bool keyWritable;
};

TRegistry::TRegistry(HKey root, Access access) : impl_(std::make_unique<Impl>(root, access == ReadOnly)) {}
TRegistry::~TRegistry() = default;

HKey TRegistry::RootKey() const { return impl_->root; }
QString TRegistry::CurrentPath() const { return impl_->current.join('\\'); }

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  // Asking to create on a registry that may not write fails at once, even when the key already
  // exists.
  if (canCreate && !impl_->canWrite) return false;
  const QStringList path = impl_->Resolve(key);
  if (impl_->hive.Current().Find(path) == nullptr) {
    // The depth limit and the line-break check keep a created key within what Parser accepts when
    // the file is read back.
    if (!canCreate || path.size() > registry::kMaxKeyDepth) return false;
    for (const QString& part : path) {
      // A key name is one line of the hive file.
      if (part.contains('\n') || part.contains('\r')) return false;
    }
    // The check is repeated under the lock; when another process created the key in the meantime,
    // the callback returns false and no write happens.
    impl_->hive.Modify([&](Key& rootKey) {
      const bool missing = rootKey.Find(path) == nullptr;
      if (missing) rootKey.Make(path);
      return missing;
    });
  }
  impl_->current = path;
  // OpenKey restores the write access that an earlier OpenKeyReadOnly took away.
  impl_->keyWritable = impl_->canWrite;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
  const QStringList path = impl_->Resolve(key);
  if (impl_->hive.Current().Find(path) == nullptr) return false;
  impl_->current = path;
  impl_->keyWritable = false;
  return true;
}

void TRegistry::CloseKey() {
  impl_->current.clear();
  impl_->keyWritable = impl_->canWrite;
}

bool TRegistry::KeyExists(const QString& key) const {
  return impl_->hive.Current().Find(impl_->Resolve(key)) != nullptr;
}

bool TRegistry::ValueExists(const QString& name) const { return impl_->FindValue(name) != nullptr; }

RegDataType TRegistry::GetDataType(const QString& name) const {
  const Value* v = impl_->FindValue(name);
  return v == nullptr ? RegDataType::Unknown : v->type;
}

QString TRegistry::ReadString(const QString& name) const {
  // Only a missing value gives the empty text; an integer value still raises through TypedValue.
  if (!ValueExists(name)) return QString();
  return impl_->TypedValue(name, RegDataType::String).text;
}

int TRegistry::ReadInteger(const QString& name) const {
  return int(impl_->TypedValue(name, RegDataType::Integer).dword);
}

bool TRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

void TRegistry::WriteString(const QString& name, const QString& value) {
  Value v;
  v.type = RegDataType::String;
  v.text = value;
  impl_->SetValue(name, std::move(v));
}

void TRegistry::WriteInteger(const QString& name, int value) {
  Value v;
  v.type = RegDataType::Integer;
  // A negative number is stored in its 32-bit form, so -1 is written as dword:ffffffff and
  // ReadInteger gives -1 again.
  v.dword = quint32(value);
  impl_->SetValue(name, std::move(v));
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

bool TRegistry::DeleteValue(const QString& name) {
  // DeleteValue needs the current key open for writing, while DeleteKey only needs a registry that
  // may write.
  impl_->CheckWritable(impl_->keyWritable);
  return impl_->hive.Modify([&](Key& rootKey) {
    Key* k = rootKey.Find(impl_->current);
    // False both when the key has vanished and when the value is missing; in either case the file
    // is not rewritten.
    return k != nullptr && k->values.erase(Key::Fold(name)) > 0;
  });
}

bool TRegistry::DeleteKey(const QString& key) {
  impl_->CheckWritable(impl_->canWrite);
  const QStringList path = impl_->Resolve(key);
  // An empty path (the root) makes Remove return false, so the root itself is never deleted.
  return impl_->hive.Modify([&](Key& rootKey) { return rootKey.Remove(path); });
}

QStringList TRegistry::GetKeyNames() const {
  QStringList names;
  if (Key* k = impl_->CurrentKey())
    for (const auto& [folded, child] : k->keys) names << child.name;
  return names;
}

QStringList TRegistry::GetValueNames() const {
  QStringList names;
  if (Key* k = impl_->CurrentKey())
    for (const auto& [folded, v] : k->values) names << v.name;
  return names;
}

}  // namespace jov
