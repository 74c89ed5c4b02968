#pragma once

#include <QString>
#include <memory>
#include <utility>

#include "platform/Exception.h"
#include "platform/plugin/PluginInterface.h"

namespace jov {

// A plug-in class that cannot be created: library not registered, not loadable, or
// failing on creation. The message names the failure and the class id.
JOV_DECLARE_EXCEPTION(EPluginError, Exception);
// The created object does not answer the interface asked for.
JOV_DECLARE_EXCEPTION(EIntfCastError, Exception);

// One loaded plug-in library (dlopen with RTLD_NOW | RTLD_LOCAL), closed when the last
// owner lets it go.
class TPluginLibrary {
 public:
  // Raises EPluginError when the library cannot be loaded.
  static std::shared_ptr<TPluginLibrary> Load(const QString& path);
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  const QString& Path() const { return path_; }
  void* Symbol(const char* name) const;

  // Creates an object of class clsid answering interface iid through the library's entry point.
  void* CreateObject(const QString& clsid, const QString& iid);
  // The library's register or unregister entry point with a registrar writing the classes hive.
  plugin::Result RegisterServer(bool unregister);

 private:
  TPluginLibrary(QString path, void* handle) : path_(std::move(path)), handle_(handle) {}
  QString path_;
  void* handle_;
};

// Owns an object made by a plug-in and keeps its library loaded while the object lives.
// An object without a library (a test's fake) is released all the same.
template <class I>
class TPluginObject {
 public:
  TPluginObject() = default;
  TPluginObject(std::shared_ptr<TPluginLibrary> library, I* object)
      : library_(std::move(library)), object_(object) {}
  ~TPluginObject() { Reset(); }
  TPluginObject(TPluginObject&& other) noexcept
      : library_(std::move(other.library_)), object_(std::exchange(other.object_, nullptr)) {}
  TPluginObject& operator=(TPluginObject&& other) noexcept {
    if (this != &other) {
      Reset();
      library_ = std::move(other.library_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  TPluginObject(const TPluginObject&) = delete;
  TPluginObject& operator=(const TPluginObject&) = delete;

  I* Get() const { return object_; }
  I* operator->() const { return object_; }
  I& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the object before its library can close.
  void Reset() noexcept {
    if (object_) object_->Release();
    object_ = nullptr;
    library_.reset();
  }

 private:
  std::shared_ptr<TPluginLibrary> library_;
  I* object_ = nullptr;
};

// The library registered for a class in the classes hive ("CLSID\<clsid>\InprocServer32",
// default value). Raises EPluginError when the class is not registered.
QString InprocServerPath(const QString& clsid);

// Loads the library registered for clsid and creates its object answering iid.
template <class I>
TPluginObject<I> CreateInprocObject(const QString& clsid, const QString& iid) {
  auto library = TPluginLibrary::Load(InprocServerPath(clsid));
  I* object = static_cast<I*>(library->CreateObject(clsid, iid));
  return TPluginObject<I>(std::move(library), object);
}

}  // namespace jov
