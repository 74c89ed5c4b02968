#pragma once

// The workflow engine's object interface as the server calls it. The engine is a plug-in
// library found by its class id in the classes hive; it serves one object that answers
// IBrumkorObjectInterface. Header only: the engine includes it and links nothing of ours.
//
// Every method returns a result code (negative: failed, with a description from
// GetErrorInfo); the result value, where there is one, is the last parameter. A method
// that succeeds may still leave a last-error text, read with GetLastErrorMessage.

#include <cstdint>
#include <string>

#include "platform/plugin/PluginInterface.h"

namespace jov {

inline constexpr char kBrumkorClassId[] = "{F96BBDDF-D5AE-4027-BB68-867E2D9AE3C8}";
inline constexpr char kBrumkorClassInterfaceId[] = "{CA8EA8C8-8F56-385F-AFC7-90633C8E67F5}";
inline constexpr char kBrumkorObjectInterfaceId[] = "{719C5AE9-7CE5-485F-AD7D-6AFFDF3BCA76}";

class IBrumkorObjectInterface : public plugin::IObject {
 public:
  using Result = plugin::Result;
  using Bool16 = plugin::Bool16;
  using Text = const char*;

  virtual Result GetAssemblyVersion(std::string& result) noexcept = 0;
  virtual Result NewProject(Text templateDataFileName, Text year, Text signature, Text ssn,
                            std::string& projectFileId) noexcept = 0;
  virtual Result OpenProject(Text userDataFileName, Text templateDataFileName, Text year, Text signature,
                             std::string& projectFileId) noexcept = 0;
  virtual Result HookOntoProject(Text projectFileName, std::string& result) noexcept = 0;
  virtual Result CloseProject(Text projectFileId, std::int32_t& result) noexcept = 0;
  virtual Result IsProjectOpen(Text projectFileName, Text year, Bool16& result) noexcept = 0;
  virtual Result SaveDataToFile(Text projectFileId, Text userDataFileName, Bool16& result) noexcept = 0;
  virtual Result LoadFile(Text projectFileId, Text userDataFileName, Text year,
                          std::int32_t& result) noexcept = 0;
  virtual Result SetCurrentYear(Text projectFileId, Text year) noexcept = 0;
  virtual Result GetCurrentYear(Text projectFileId, std::string& year) noexcept = 0;
  virtual Result GetListOfYears(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result ReplaceCurrentYear(Text projectFileId, Text replaceWithYear) noexcept = 0;
  virtual Result DeleteYear(Text projectFileId, Text year, Bool16& result) noexcept = 0;
  virtual Result SetUsedFile(Text projectFileId, Text usedFile, Text typeOfFile) noexcept = 0;
  virtual Result GetUsedFile(Text projectFileId, Text typeOfFile, std::string& usedFile) noexcept = 0;
  virtual Result BrowserClick(Text address, Text data, std::int32_t& result) noexcept = 0;
  virtual Result GetXml(Text projectFileId, Text tempPath, Text browserId, std::string& result) noexcept = 0;
  virtual Result GetCustomerName(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result GetCustomerSSN(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result GetCustomerClientId(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result SetCustomerName(Text projectFileId, Text customerName) noexcept = 0;
  virtual Result SetCustomerSSN(Text projectFileId, Text customerSSN) noexcept = 0;
  virtual Result SetCustomerClientId(Text projectFileId, Text customerClientId) noexcept = 0;
  virtual Result ChangeCustomerData(Text projectFileId) noexcept = 0;
  virtual Result GetUserSignature(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result GetTemplateName(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result SetTemplate(Text projectFileId, Text templateReference) noexcept = 0;
  virtual Result GetUserDataFileName(Text projectFileId, std::string& result) noexcept = 0;
  virtual Result SetNodeCommandParam(Text projectFileId, Text nodeId, Text parameter) noexcept = 0;
  virtual Result SetNodeLinkedFile(Text projectFileId, Text nodeId, Text fileNameAndPath, Text description,
                                   Bool16 embedded, std::string& fileId) noexcept = 0;
  virtual Result DeleteNodeLinkedFile(Text projectFileId, Text nodeId, Text fileId) noexcept = 0;
  virtual Result GetLastErrorMessage(std::string& message) noexcept = 0;
  virtual Result GetNodeGroupName(Text projectFileId, Text nodeId, std::string& result) noexcept = 0;

 protected:
  ~IBrumkorObjectInterface() = default;
};

}  // namespace jov
