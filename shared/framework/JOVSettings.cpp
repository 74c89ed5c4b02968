/*
 * Keeps program settings in the current user's registry, with defaults from an INI file and a
 * cache keyed by the upper-cased section and name. It also offers a read-only layer of settings
 * shared by the publisher's programs, plus helpers for values at the registry root. Each of the
 * two classes keeps its state in an Impl object and its single instance in a function-local
 * static. Init replaces that instance, Finalize frees it, and GetInstance throws until Init has
 * run. A read takes the INI value as the default and lets a registry value override it; a write
 * goes only to the registry and refreshes the cache.
 */
#include "shared/framework/JOVSettings.h"

#include <map>
#include <optional>
#include <utility>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "shared/framework/IniFile.h"
#include "shared/framework/JOVGlobal.h"

namespace jov {
namespace {

std::unique_ptr<TJOVSettings>& SettingsInstance() {
  static std::unique_ptr<TJOVSettings> instance;
  return instance;
}

std::unique_ptr<TJovCommonSettings>& CommonInstance() {
  static std::unique_ptr<TJovCommonSettings> instance;
  return instance;
}

QString Escaped(const QString& name, bool escape) { return escape ? EscapeSettingsName(name) : name; }

}  // namespace

QString EscapeSettingsName(const QString& name) {
  QString s = name;
  // Doubling "#" first keeps the result unambiguous: "a#0\b" becomes "a##0\b", then "a##0#0b".
  // Every "#" in the output is then followed by "#" or "0", and no backslash remains to split the
  // key path built from it.
  s.replace(QLatin1String("#"), QLatin1String("##"));
  s.replace(QLatin1String("\\"), QLatin1String("#0"));
  return s;
}

class TJOVSettingsImpl {
 public:
  // One slot per type; an empty slot is a cache miss for that type.
  struct CacheEntry {
    // Separate slots mean that reading a name as a number never returns a cached text or flag for
    // it, and the other way round.
    std::optional<QString> text;
    std::optional<bool> flag;
    std::optional<int> number;
  };

  TJOVSettingsImpl(const QString& companyName, const QString& productName, const QString& iniName)
      : iniFileName(iniName),
        baseKey("\\Software\\" + companyName + "\\" + productName + "\\SingleUser\\"),
        company(companyName),
        product(productName) {}

  // Lookups are case-insensitive: "Opts"/"Width" and "OPTS"/"width" share one cache entry.
  template <typename T, typename IniRead, typename RegRead>
  T Read(const QString& section, const QString& name, bool escape, std::optional<T> CacheEntry::*slot,
         IniRead fromIni, RegRead fromRegistry) {
    // Keyed on the pair: "a@b"/"c" and "a"/"b@c" are two settings.
    const std::pair<QString, QString> key{section.toUpper(), name.toUpper()};
    if (cacheEnabled) {
      auto it = cache.find(key);
      if (it != cache.end() && it->second.*slot) return *(it->second.*slot);
    }
    // The INI value is computed before the registry is tried, so any registry failure leaves the
    // INI value or, failing that, the caller's default.
    T result = fromIni(IniFile(iniFileName));
    try {
      const QString valueName = Escaped(name, escape);
      // Opened without creating, so a read never adds keys to the registry.
      if (registry.OpenKey(baseKey + Escaped(section, escape), false) && registry.ValueExists(valueName))
        result = fromRegistry(valueName);
    } catch (const ERegistryException&) {
      // Another type, a file that cannot be read: the default stays.
    }
    // Closed on every path, including after an exception, so the shared registry object starts the
    // next call with no key open.
    registry.CloseKey();
    // Defaults are cached as well, so a value added to the registry later is seen only once the
    // cache is disabled.
    if (cacheEnabled) cache[key].*slot = result;
    return result;
  }

  // The key is created if missing. The cache changes only after the registry write returns, so a
  // lost write leaves the cached value as it was.
  template <typename T, typename RegWrite>
  void Write(const QString& section, const QString& name, const T& value, bool escape,
             std::optional<T> CacheEntry::*slot, RegWrite toRegistry) {
    try {
      if (registry.OpenKey(baseKey + Escaped(section, escape), true)) {
        toRegistry(Escaped(name, escape), value);
        if (cacheEnabled) {
          // Slots of other types may now disagree with the stored value: drop them.
          CacheEntry& entry = cache[{section.toUpper(), name.toUpper()}];
          // After a WriteInteger, for example, a text cached for the same name by ReadString is
          // dropped, and the next ReadString reads the registry again.
          entry = CacheEntry();
          entry.*slot = value;
        }
      } else {
        LogLostWrite(section, name, QStringLiteral("the key cannot be opened"));
      }
    } catch (const ERegistryException& e) {
      LogLostWrite(section, name, e.Message());
    }
    registry.CloseKey();
  }

  // Never the value: it may be a secret.
  static void LogLostWrite(const QString& section, const QString& name, const QString& why) {
    // Logs the section, the name and the reason only, so the value never reaches the debug output.
    OutputDebugString(QStringLiteral("TJOVSettings: value \"%1\" of section \"%2\" not written: %3")
                          .arg(name, section, why));
  }

  const QString iniFileName;
  const QString sectionVersion;  // what WriteSectionVersion writes: always empty
  // One registry object serves every call; each Read and Write opens a key and closes it again
  // before returning.
  TRegistry registry{HKey::CurrentUser};
  const QString baseKey;
  std::map<std::pair<QString, QString>, CacheEntry> cache;
  bool cacheEnabled = true;
  const QString company;
  const QString product;
};

TJOVSettings::TJOVSettings(const QString& company, const QString& product, const QString& iniFileName)
    : impl_(std::make_unique<TJOVSettingsImpl>(company, product, iniFileName)) {}

TJOVSettings::~TJOVSettings() = default;

void TJOVSettings::Init(const QString& company, const QString& product) {
  // The application folder always ends with "/", so the file name can be appended directly.
  Init(company, product, TJOVGlobal::GetInstance().ApplicationFolder() + "MASTER.INI");
}

void TJOVSettings::Init(const QString& company, const QString& product, const QString& iniFileName) {
  auto& instance = SettingsInstance();
  // The old instance is destroyed before the new one is built, so two instances never exist at
  // once.
  instance.reset();
  instance.reset(new TJOVSettings(company, product, iniFileName));
}

TJOVSettings& TJOVSettings::GetInstance() {
  auto& instance = SettingsInstance();
  if (!instance)
    throw EJOVSettingsException(QStringLiteral("TJOVSettings.GetInstance called before TJOVSettings.Init"));
  return *instance;
}

void TJOVSettings::Finalize() { SettingsInstance().reset(); }

bool TJOVSettings::ReadBool(const QString& section, const QString& name, bool defaultValue, bool escape) {
  // The INI holds flags as integers: any nonzero value is true, and the default goes in as 1 or 0.
  return impl_->Read<bool>(
      section, name, escape, &TJOVSettingsImpl::CacheEntry::flag,
      [&](const IniFile& ini) { return ini.ReadInteger(section, name, defaultValue ? 1 : 0) != 0; },
      [&](const QString& valueName) { return impl_->registry.ReadBool(valueName); });
}

int TJOVSettings::ReadInteger(const QString& section, const QString& name, int defaultValue, bool escape) {
  return impl_->Read<int>(
      section, name, escape, &TJOVSettingsImpl::CacheEntry::number,
      [&](const IniFile& ini) { return ini.ReadInteger(section, name, defaultValue); },
      [&](const QString& valueName) { return impl_->registry.ReadInteger(valueName); });
}

QString TJOVSettings::ReadString(const QString& section, const QString& name, const QString& defaultValue,
                                 bool escape) {
  return impl_->Read<QString>(
      section, name, escape, &TJOVSettingsImpl::CacheEntry::text,
      [&](const IniFile& ini) { return ini.ReadString(section, name, defaultValue); },
      [&](const QString& valueName) { return impl_->registry.ReadString(valueName); });
}

void TJOVSettings::WriteBool(const QString& section, const QString& name, bool value, bool escape) {
  impl_->Write<bool>(section, name, value, escape, &TJOVSettingsImpl::CacheEntry::flag,
                     [&](const QString& valueName, bool v) { impl_->registry.WriteBool(valueName, v); });
}

void TJOVSettings::WriteInteger(const QString& section, const QString& name, int value, bool escape) {
  impl_->Write<int>(section, name, value, escape, &TJOVSettingsImpl::CacheEntry::number,
                    [&](const QString& valueName, int v) { impl_->registry.WriteInteger(valueName, v); });
}

void TJOVSettings::WriteString(const QString& section, const QString& name, const QString& value,
                               bool escape) {
  impl_->Write<QString>(
      section, name, value, escape, &TJOVSettingsImpl::CacheEntry::text,
      [&](const QString& valueName, const QString& v) { impl_->registry.WriteString(valueName, v); });
}

void TJOVSettings::WriteSectionVersion(const QString& section, bool escape) {
  WriteString(section, QStringLiteral("SectionVersion"), impl_->sectionVersion, escape);
}

void TJOVSettings::SetCacheEnabled(bool enabled) {
  impl_->cacheEnabled = enabled;
  // Disabling empties the cache, so turning it back on starts with fresh reads from the registry.
  if (!enabled) impl_->cache.clear();
}

QString TJOVSettings::Company() const { return impl_->company; }
QString TJOVSettings::Product() const { return impl_->product; }

class TJovCommonSettingsImpl {
 public:
  explicit TJovCommonSettingsImpl(const QString& companyName)
      : company(companyName), baseKey("Software\\" + companyName + "\\Common settings\\") {}

  // True when the value exists there and is a text (an empty text counts).
  static bool ReadFrom(TRegistry& registry, const QString& key, const QString& name, QString& result) {
    bool read = false;
    try {
      if (registry.OpenKey(key, /*canCreate=*/false) && registry.ValueExists(name)) {
        result = registry.ReadString(name);
        read = true;
      }
    } catch (const ERegistryException&) {
    }
    // Closed whether or not the read succeeded, so the shared object can be reused for the machine
    // lookup that follows.
    registry.CloseKey();
    return read;
  }

  const QString company;
  const QString baseKey;
  TRegistry user{HKey::CurrentUser};
  // The machine hive is opened read-only, so this layer can never write there.
  TRegistry machine{HKey::LocalMachine, TRegistry::ReadOnly};
};

TJovCommonSettings::TJovCommonSettings(const QString& company)
    : impl_(std::make_unique<TJovCommonSettingsImpl>(company)) {}

TJovCommonSettings::~TJovCommonSettings() = default;

void TJovCommonSettings::Init(const QString& company) {
  auto& instance = CommonInstance();
  instance.reset();
  instance.reset(new TJovCommonSettings(company));
}

TJovCommonSettings& TJovCommonSettings::GetInstance() {
  auto& instance = CommonInstance();
  if (!instance)
    throw EJOVSettingsException(
        QStringLiteral("TJovCommonSettings.GetInstance called before TJovCommonSettings.Init"));
  return *instance;
}

bool TJovCommonSettings::IsInitialized() { return CommonInstance() != nullptr; }

void TJovCommonSettings::Finalize() { CommonInstance().reset(); }

QString TJovCommonSettings::ReadString(const QString& section, const QString& name,
                                       const QString& defaultValue, bool escape) {
  const QString key = impl_->baseKey + Escaped(section, escape);
  const QString valueName = Escaped(name, escape);
  QString result = defaultValue;
  // The machine value is tried only when the current user has no readable text under the same key;
  // if neither has one, the default is returned.
  if (!TJovCommonSettingsImpl::ReadFrom(impl_->user, key, valueName, result))
    TJovCommonSettingsImpl::ReadFrom(impl_->machine, key, valueName, result);
  return result;
}

QString TJovCommonSettings::Company() const { return impl_->company; }

QString ReadApplicationString(const QString& name, const QString& defaultValue, bool escape) {
  TRegistry registry(HKey::CurrentUser, TRegistry::ReadOnly);
  const QString valueName = Escaped(name, escape);
  // There is no try block here, so a registry exception reaches the caller.
  if (registry.OpenKeyReadOnly(QStringLiteral("\\")) && registry.ValueExists(valueName))
    return registry.ReadString(valueName);
  return defaultValue;
}

bool ReadApplicationBool(const QString& name, bool defaultValue, bool escape) {
  TRegistry registry(HKey::CurrentUser, TRegistry::ReadOnly);
  const QString valueName = Escaped(name, escape);
  if (registry.OpenKeyReadOnly(QStringLiteral("\\")) && registry.ValueExists(valueName))
    return registry.ReadBool(valueName);
  return defaultValue;
}

void WriteApplicationString(const QString& name, const QString& value, bool escape) {
  TRegistry registry(HKey::CurrentUser);
  // If the root cannot be opened, the write does nothing and reports nothing.
  if (registry.OpenKey(QStringLiteral("\\"), false)) registry.WriteString(Escaped(name, escape), value);
}

void WriteApplicationBool(const QString& name, bool value, bool escape) {
  TRegistry registry(HKey::CurrentUser);
  if (registry.OpenKey(QStringLiteral("\\"), false)) registry.WriteBool(Escaped(name, escape), value);
}

}  // namespace jov
