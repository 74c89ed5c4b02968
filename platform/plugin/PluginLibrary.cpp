/*
 * Loads plug-in libraries with dlopen, looks up their C entry points and turns the entry points'
 * result codes into exceptions. CreateObject calls the create entry point and raises
 * EIntfCastError or EPluginError when it fails. RegisterServer hands the register or unregister
 * entry point a ClassRegistrar, which writes the keys the plug-in names into the classes hive
 * through TRegistry. InprocServerPath reads back the library path registered for a class id, so a
 * class registered through one library can later be found and loaded by its id.
 */
#include "platform/plugin/PluginLibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include "platform/registry/Registry.h"

namespace jov {

namespace {

// Result codes with a message of their own get that text; any other code is shown in hexadecimal,
// padded to eight digits so leading zeros stay visible.
QString ResultText(plugin::Result r) {
  switch (r) {
    case plugin::kClassNotAvailable:
      return QStringLiteral("Class not available");
    case plugin::kOutOfMemory:
      return QStringLiteral("Out of memory");
    case plugin::kPointer:
      return QStringLiteral("Invalid pointer");
    case plugin::kInvalidArg:
      return QStringLiteral("Invalid argument");
    default:
      return QStringLiteral("Error 0x%1").arg(static_cast<quint32>(r), 8, 16, QLatin1Char('0')).toUpper();
  }
}

// Writes the keys a plug-in names into the classes hive.
class ClassRegistrar final : public plugin::IRegistrar {
 public:
  explicit ClassRegistrar(const QString& modulePath) : modulePath_(modulePath.toUtf8()) {}

  const char* ModulePath() noexcept override { return modulePath_.constData(); }

  plugin::Result SetValue(const char* key, const char* name, const char* value) noexcept override {
    if (!key || !name || !value) return plugin::kPointer;
    // These methods are noexcept and are called from the plug-in's side of the boundary, so any
    // exception from TRegistry is caught and answered as kFail.
    try {
      TRegistry reg(HKey::ClassesRoot);
      // The plug-in's key paths are relative to the hive root; the leading backslash makes OpenKey
      // resolve them from the root, and true lets it create missing levels.
      if (!reg.OpenKey(QLatin1Char('\\') + QString::fromUtf8(key), true)) return plugin::kFail;
      reg.WriteString(QString::fromUtf8(name), QString::fromUtf8(value));
      return plugin::kOk;
    } catch (...) {
      return plugin::kFail;
    }
  }

  plugin::Result DeleteKey(const char* key) noexcept override {
    if (!key) return plugin::kPointer;
    try {
      TRegistry reg(HKey::ClassesRoot);
      const QString path = QLatin1Char('\\') + QString::fromUtf8(key);
      // A missing key answers kFalse, which Failed does not count as an error, so unregistering
      // twice does not fail.
      if (!reg.KeyExists(path)) return plugin::kFalse;
      return reg.DeleteKey(path) ? plugin::kOk : plugin::kFail;
    } catch (...) {
      return plugin::kFail;
    }
  }

 private:
  QByteArray modulePath_;
};

}  // namespace

std::shared_ptr<TPluginLibrary> TPluginLibrary::Load(const QString& path) {
  if (path.isEmpty()) throw EPluginError(QStringLiteral("No plug-in library given."));
  // Clears any earlier dlerror text, so the text read after a failed dlopen belongs to this call.
  dlerror();
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw EPluginError(QStringLiteral("Cannot load the plug-in library %1: %2")
                           .arg(path, why ? QString::fromLocal8Bit(why) : QString()));
  }
  // The constructor is private, so make_shared cannot reach it and the object is built with new.
  return std::shared_ptr<TPluginLibrary>(new TPluginLibrary(path, handle));
}

// Each TPluginObject holds a shared owner of its library, so the library closes only after those
// objects were released.
TPluginLibrary::~TPluginLibrary() { dlclose(handle_); }

void* TPluginLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

void* TPluginLibrary::CreateObject(const QString& clsid, const QString& iid) {
  auto create = reinterpret_cast<plugin::CreateObjectFn>(Symbol(plugin::kCreateObjectSymbol));
  if (!create)
    throw EPluginError(QStringLiteral("%1 is not a plug-in library, ClassID: %2").arg(path_, clsid));
  void* object = nullptr;
  // The UTF-8 temporaries live until the end of this full expression, so both pointers stay valid
  // for the whole call.
  const plugin::Result r = create(clsid.toUtf8().constData(), iid.toUtf8().constData(), &object);
  if (r == plugin::kNoInterface) throw EIntfCastError(QStringLiteral("Interface not supported"));
  // A success code with no object is reported as kPointer, giving "Invalid pointer".
  if (plugin::Failed(r) || !object)
    throw EPluginError(
        QStringLiteral("%1, ClassID: %2").arg(ResultText(plugin::Failed(r) ? r : plugin::kPointer), clsid));
  return object;
}

plugin::Result TPluginLibrary::RegisterServer(bool unregister) {
  const char* symbol = unregister ? plugin::kUnregisterServerSymbol : plugin::kRegisterServerSymbol;
  auto entry = reinterpret_cast<plugin::RegisterServerFn>(Symbol(symbol));
  if (!entry)
    throw EPluginError(QStringLiteral("%1 has no entry point %2.").arg(path_, QLatin1String(symbol)));
  // The absolute path is what gets registered, so a later load finds the library whatever the
  // loading process's working folder is.
  ClassRegistrar registrar(QFileInfo(path_).absoluteFilePath());
  return entry(&registrar);
}

QString InprocServerPath(const QString& clsid) {
  TRegistry reg(HKey::ClassesRoot, TRegistry::ReadOnly);
  const QString key =
      QLatin1Char('\\') + QString::fromStdString(plugin::InprocServerKey(clsid.toStdString()));
  QString path;
  // Only a text default value counts; a missing key, a missing value or an integer value all leave
  // path empty and raise.
  if (reg.OpenKeyReadOnly(key) && reg.GetDataType(QString()) == RegDataType::String)
    path = reg.ReadString(QString());
  if (path.isEmpty()) throw EPluginError(QStringLiteral("Class not registered, ClassID: %1").arg(clsid));
  return path;
}

}  // namespace jov
