/*
 * Stands in for the engine behind the engine interface. Each method funnels through Enter, which
 * logs its name and first argument. T, N or B then copy the preset text, number or flag into the
 * out value, unless failingCall names that method. GetLastErrorMessage and GetErrorInfo answer
 * from lastError and errorInfo instead. Release deletes the object after marking released.
 */
#pragma once

#include <QStringList>
#include <cstdint>
#include <map>
#include <string>

#include "server/engine/BrumkorInterface.h"

namespace jov::test {

// An engine in the test's own process: records every call, answers with the values the
// test sets, and can fail a call by result code or leave a last-error text. Fits
// TBrumkorDllTalk::SetEngineFactoryForTesting; a test may derive to give a call its own behaviour.
class FakeEngine : public IBrumkorObjectInterface {
 public:
  using Bool16 = plugin::Bool16;
  using Result = plugin::Result;

  QStringList calls;
  std::string text = "text";
  std::int32_t number = 7;
  Bool16 flag = plugin::kTrue16;
  std::string lastError;
  // Only the method of exactly this name returns kFail; every other call succeeds.
  std::string failingCall;  // this call returns kFail with errorInfo
  std::string errorInfo;
  // Keyed by method name, it holds the last non-null first argument each method got.
  // SetNodeLinkedFile also leaves its embedded flag under the key embedded.
  std::map<std::string, std::string> lastArgs;
  // When set, Release writes true through it just before deleting the engine, so the test can see
  // the release after the object is gone; the bool must outlive the engine.
  bool* released = nullptr;

  virtual ~FakeEngine() = default;  // Release deletes what a derived test engine made

  void Release() noexcept override {
    if (released) *released = true;
    delete this;
  }
  // Reports true only when errorInfo holds text, which it also hands back.
  bool GetErrorInfo(std::string& description) noexcept override {
    description = errorInfo;
    return !errorInfo.empty();
  }

  // The only call with no first argument, so nothing reaches lastArgs for it.
  Result GetAssemblyVersion(std::string& r) noexcept override { return T("GetAssemblyVersion", r); }
  Result NewProject(Text a, Text, Text, Text, std::string& r) noexcept override {
    return T("NewProject", r, a);
  }
  Result OpenProject(Text a, Text, Text, Text, std::string& r) noexcept override {
    return T("OpenProject", r, a);
  }
  Result HookOntoProject(Text a, std::string& r) noexcept override { return T("HookOntoProject", r, a); }
  Result CloseProject(Text a, std::int32_t& r) noexcept override { return N("CloseProject", r, a); }
  Result IsProjectOpen(Text a, Text, Bool16& r) noexcept override { return B("IsProjectOpen", r, a); }
  Result SaveDataToFile(Text a, Text, Bool16& r) noexcept override { return B("SaveDataToFile", r, a); }
  Result LoadFile(Text a, Text, Text, std::int32_t& r) noexcept override { return N("LoadFile", r, a); }
  Result SetCurrentYear(Text a, Text) noexcept override { return V("SetCurrentYear", a); }
  Result GetCurrentYear(Text a, std::string& r) noexcept override { return T("GetCurrentYear", r, a); }
  Result GetListOfYears(Text a, std::string& r) noexcept override { return T("GetListOfYears", r, a); }
  Result ReplaceCurrentYear(Text a, Text) noexcept override { return V("ReplaceCurrentYear", a); }
  Result DeleteYear(Text a, Text, Bool16& r) noexcept override { return B("DeleteYear", r, a); }
  Result SetUsedFile(Text a, Text, Text) noexcept override { return V("SetUsedFile", a); }
  Result GetUsedFile(Text a, Text, std::string& r) noexcept override { return T("GetUsedFile", r, a); }
  Result BrowserClick(Text a, Text, std::int32_t& r) noexcept override { return N("BrowserClick", r, a); }
  Result GetXml(Text a, Text, Text, std::string& r) noexcept override { return T("GetXml", r, a); }
  Result GetCustomerName(Text a, std::string& r) noexcept override { return T("GetCustomerName", r, a); }
  Result GetCustomerSSN(Text a, std::string& r) noexcept override { return T("GetCustomerSSN", r, a); }
  Result GetCustomerClientId(Text a, std::string& r) noexcept override {
    return T("GetCustomerClientId", r, a);
  }
  Result SetCustomerName(Text a, Text b) noexcept override {
    lastArgs["SetCustomerName"] = b;
    return V("SetCustomerName", a);
  }
  Result SetCustomerSSN(Text a, Text) noexcept override { return V("SetCustomerSSN", a); }
  Result SetCustomerClientId(Text a, Text) noexcept override { return V("SetCustomerClientId", a); }
  Result ChangeCustomerData(Text a) noexcept override { return V("ChangeCustomerData", a); }
  Result GetUserSignature(Text a, std::string& r) noexcept override { return T("GetUserSignature", r, a); }
  Result GetTemplateName(Text a, std::string& r) noexcept override { return T("GetTemplateName", r, a); }
  Result SetTemplate(Text a, Text) noexcept override { return V("SetTemplate", a); }
  Result GetUserDataFileName(Text a, std::string& r) noexcept override {
    return T("GetUserDataFileName", r, a);
  }
  Result SetNodeCommandParam(Text a, Text, Text) noexcept override { return V("SetNodeCommandParam", a); }
  // The embedded flag is kept as its decimal text before T runs, so it is recorded even when the
  // call fails.
  Result SetNodeLinkedFile(Text a, Text, Text, Text, Bool16 embedded, std::string& r) noexcept override {
    lastArgs["embedded"] = std::to_string(embedded);
    return T("SetNodeLinkedFile", r, a);
  }
  Result DeleteNodeLinkedFile(Text a, Text, Text) noexcept override { return V("DeleteNodeLinkedFile", a); }
  // Logged directly rather than through Enter, so failingCall cannot make it fail and lastArgs
  // gets no entry.
  Result GetLastErrorMessage(std::string& r) noexcept override {
    calls.append("GetLastErrorMessage");
    r = lastError;
    return plugin::kOk;
  }
  Result GetNodeGroupName(Text a, Text, std::string& r) noexcept override {
    return T("GetNodeGroupName", r, a);
  }

 protected:
  // Logs the call first, so failed calls are recorded too; a null first argument leaves any
  // earlier entry in lastArgs untouched.
  Result Enter(const char* name, Text first) {
    calls.append(name);
    if (first) lastArgs[name] = first;
    return failingCall == name ? plugin::kFail : plugin::kOk;
  }
  // On kFail the out value is left as the caller passed it. For example, failingCall "GetXml"
  // makes GetXml return kFail and keep r unchanged, while calls still gains "GetXml".
  Result T(const char* name, std::string& r, Text first = nullptr) {
    const Result res = Enter(name, first);
    if (!plugin::Failed(res)) r = text;
    return res;
  }
  // As T, but copies number (7 unless the test changes it) on success; B does the same with flag.
  Result N(const char* name, std::int32_t& r, Text first) {
    const Result res = Enter(name, first);
    if (!plugin::Failed(res)) r = number;
    return res;
  }
  Result B(const char* name, Bool16& r, Text first) {
    const Result res = Enter(name, first);
    if (!plugin::Failed(res)) r = flag;
    return res;
  }
  // Calls with no out value only log and report the result of Enter.
  Result V(const char* name, Text first) { return Enter(name, first); }
};

}  // namespace jov::test
