#pragma once

// The contract between a program and a plug-in library that serves objects by class id,
// the way an in-process automation server does. Header only: a plug-in includes it and
// links nothing of ours. Texts cross the boundary as UTF-8; Booleans as 16-bit values
// (0 false, -1 true, any non-zero value read as true).

#include <cstdint>
#include <string>

namespace jov::plugin {

using Result = std::int32_t;
using Bool16 = std::int16_t;

inline constexpr Bool16 kTrue16 = -1;
inline constexpr Bool16 kFalse16 = 0;

inline constexpr Result kOk = 0;
inline constexpr Result kFalse = 1;
inline constexpr Result kNotImplemented = static_cast<Result>(0x80004001u);
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kPointer = static_cast<Result>(0x80004003u);
inline constexpr Result kFail = static_cast<Result>(0x80004005u);
inline constexpr Result kUnexpected = static_cast<Result>(0x8000FFFFu);
inline constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
inline constexpr Result kInvalidArg = static_cast<Result>(0x80070057u);
inline constexpr Result kClassNotAvailable = static_cast<Result>(0x80040111u);

inline constexpr bool Failed(Result r) { return r < 0; }
inline constexpr bool IsTrue(Bool16 b) { return b != 0; }
inline constexpr Bool16 ToBool16(bool b) { return b ? kTrue16 : kFalse16; }

// Every object a plug-in hands out. The plug-in frees it in Release, so memory never
// crosses the library boundary. No method lets an exception out.
class IObject {
 public:
  virtual void Release() noexcept = 0;
  // Describes the last failing result of this object; false (and an empty text) when the
  // object gave no description.
  virtual bool GetErrorInfo(std::string& description) noexcept = 0;

 protected:
  ~IObject() = default;
};

// Given by the host to the register and unregister entry points: the plug-in names its
// keys in the classes hive, the host writes them. Key paths use "\" between levels; an
// empty value name is the key's default value.
class IRegistrar {
 public:
  virtual const char* ModulePath() noexcept = 0;
  virtual Result SetValue(const char* key, const char* name, const char* value) noexcept = 0;
  virtual Result DeleteKey(const char* key) noexcept = 0;

 protected:
  ~IRegistrar() = default;
};

// Entry points a plug-in library exports with C linkage.
// Creates the object of class clsid and answers the interface iid (ids as "{...}" texts).
using CreateObjectFn = Result (*)(const char* clsid, const char* iid, void** object);
using RegisterServerFn = Result (*)(IRegistrar* registrar);

inline constexpr char kCreateObjectSymbol[] = "JovCreateObject";
inline constexpr char kRegisterServerSymbol[] = "JovRegisterServer";
inline constexpr char kUnregisterServerSymbol[] = "JovUnregisterServer";

// Where a class's library is registered: key "CLSID\<clsid>\InprocServer32" of the
// classes hive, default value.
inline std::string InprocServerKey(const std::string& clsid) {
  return "CLSID\\" + clsid + "\\InprocServer32";
}

}  // namespace jov::plugin
