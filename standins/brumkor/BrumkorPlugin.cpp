// The library's entry points: object creation by class and interface id, and writing or
// removing the class keys through the host's registrar.

#include <cstring>
#include <new>
#include <string>

#include "server/engine/BrumkorInterface.h"
#include "standins/brumkor/Engine.h"

namespace {

using jov::plugin::Result;

// Ids match ignoring case; a null id matches nothing, so it gives kClassNotAvailable or
// kNoInterface instead of a crash.
bool SameId(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

std::string ClassKey() { return std::string("CLSID\\") + jov::kBrumkorClassId; }

}  // namespace

extern "C" {

// Each call makes a new Engine, which the caller owns and ends through Release; *object is cleared
// first so every failure leaves it null.
__attribute__((visibility("default"))) Result JovCreateObject(const char* clsid, const char* iid,
                                                              void** object) {
  if (!object) return jov::plugin::kPointer;
  *object = nullptr;
  if (!SameId(clsid, jov::kBrumkorClassId)) return jov::plugin::kClassNotAvailable;
  if (!SameId(iid, jov::kBrumkorObjectInterfaceId)) return jov::plugin::kNoInterface;
  auto* engine = new (std::nothrow) jov::brumkor::Engine();
  if (!engine) return jov::plugin::kOutOfMemory;
  *object = static_cast<jov::IBrumkorObjectInterface*>(engine);
  return jov::plugin::kOk;
}

__attribute__((visibility("default"))) Result JovRegisterServer(jov::plugin::IRegistrar* registrar) {
  if (!registrar || !registrar->ModulePath()) return jov::plugin::kPointer;
  const std::string key = ClassKey();
  // Writes three values in turn and stops at the first failure, returning its result; the later
  // values are then not written.
  Result r = registrar->SetValue(key.c_str(), "", "Brumkor workflow engine");
  if (!jov::plugin::Failed(r))
    r = registrar->SetValue(jov::plugin::InprocServerKey(jov::kBrumkorClassId).c_str(), "",
                            registrar->ModulePath());
  if (!jov::plugin::Failed(r))
    r = registrar->SetValue(jov::plugin::InprocServerKey(jov::kBrumkorClassId).c_str(), "ThreadingModel",
                            "Apartment");
  return r;
}

__attribute__((visibility("default"))) Result JovUnregisterServer(jov::plugin::IRegistrar* registrar) {
  if (!registrar) return jov::plugin::kPointer;
  // Removes only the class key named by the class id.
  return registrar->DeleteKey(ClassKey().c_str());
}

}  // extern "C"
