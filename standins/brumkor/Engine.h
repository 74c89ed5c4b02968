#pragma once

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/BrumkorInterface.h"
#include "standins/brumkor/Project.h"

namespace jov::brumkor {

// The stand-in workflow engine: keeps open projects in memory, reads workflow definitions
// and user data, writes page XML and applies the page's clicks. Every opening of one user-data
// file works on one state, so that any save holds every opening's changes.
class Engine final : public IBrumkorObjectInterface {
 public:
  static constexpr char kVersion[] = "1.2.0.0";

  Engine() = default;
  virtual ~Engine() = default;

  void Release() noexcept override;
  bool GetErrorInfo(std::string& description) noexcept override;

  Result GetAssemblyVersion(std::string& result) noexcept override;
  Result NewProject(Text templateDataFileName, Text year, Text signature, Text ssn,
                    std::string& projectFileId) noexcept override;
  Result OpenProject(Text userDataFileName, Text templateDataFileName, Text year, Text signature,
                     std::string& projectFileId) noexcept override;
  Result HookOntoProject(Text projectFileName, std::string& result) noexcept override;
  Result CloseProject(Text projectFileId, std::int32_t& result) noexcept override;
  Result IsProjectOpen(Text projectFileName, Text year, Bool16& result) noexcept override;
  Result SaveDataToFile(Text projectFileId, Text userDataFileName, Bool16& result) noexcept override;
  Result LoadFile(Text projectFileId, Text userDataFileName, Text year,
                  std::int32_t& result) noexcept override;
  Result SetCurrentYear(Text projectFileId, Text year) noexcept override;
  Result GetCurrentYear(Text projectFileId, std::string& year) noexcept override;
  Result GetListOfYears(Text projectFileId, std::string& result) noexcept override;
  Result ReplaceCurrentYear(Text projectFileId, Text replaceWithYear) noexcept override;
  Result DeleteYear(Text projectFileId, Text year, Bool16& result) noexcept override;
  Result SetUsedFile(Text projectFileId, Text usedFile, Text typeOfFile) noexcept override;
  Result GetUsedFile(Text projectFileId, Text typeOfFile, std::string& usedFile) noexcept override;
  Result BrowserClick(Text address, Text data, std::int32_t& result) noexcept override;
  Result GetXml(Text projectFileId, Text tempPath, Text browserId, std::string& result) noexcept override;
  Result GetCustomerName(Text projectFileId, std::string& result) noexcept override;
  Result GetCustomerSSN(Text projectFileId, std::string& result) noexcept override;
  Result GetCustomerClientId(Text projectFileId, std::string& result) noexcept override;
  Result SetCustomerName(Text projectFileId, Text customerName) noexcept override;
  Result SetCustomerSSN(Text projectFileId, Text customerSSN) noexcept override;
  Result SetCustomerClientId(Text projectFileId, Text customerClientId) noexcept override;
  Result ChangeCustomerData(Text projectFileId) noexcept override;
  Result GetUserSignature(Text projectFileId, std::string& result) noexcept override;
  Result GetTemplateName(Text projectFileId, std::string& result) noexcept override;
  Result SetTemplate(Text projectFileId, Text templateReference) noexcept override;
  Result GetUserDataFileName(Text projectFileId, std::string& result) noexcept override;
  Result SetNodeCommandParam(Text projectFileId, Text nodeId, Text parameter) noexcept override;
  Result SetNodeLinkedFile(Text projectFileId, Text nodeId, Text fileNameAndPath, Text description,
                           Bool16 embedded, std::string& fileId) noexcept override;
  Result DeleteNodeLinkedFile(Text projectFileId, Text nodeId, Text fileId) noexcept override;
  Result GetLastErrorMessage(std::string& message) noexcept override;
  Result GetNodeGroupName(Text projectFileId, Text nodeId, std::string& result) noexcept override;

  // Results of LoadFile.
  enum LoadResult : std::int32_t { kLoaded = 0, kUnknownProject = 1, kFileMissing = 2, kFileInvalid = 3 };
  // Results of BrowserClick and CloseProject besides the errors.
  static constexpr std::int32_t kChanged = 0;
  static constexpr std::int32_t kUnchanged = 1;

 private:
  template <class Body>
  Result Call(Body&& body) noexcept;

  Project& Find(const QString& projectFileId);
  // The state whose openings read or wrote that user-data file; nullptr when none is open.
  std::shared_ptr<ProjectState> FindState(const QString& userDataFileName) const;
  // A new opening of the state, with a new id.
  Project& Add(std::shared_ptr<ProjectState> state, const QString& signature, const QString& year);
  std::vector<Project*> OpeningsOf(const ProjectState& state) const;
  // Openings of the state that work in a year it no longer has go on in its default year.
  void KeepYearsOfOpenings(const ProjectState& state) const;
  std::int32_t Click(const QString& address, const QString& data);
  const Node& RequireNode(const Project& project, const QString& nodeId) const;

  std::map<QString, std::unique_ptr<Project>> projects_;  // by upper-case id
  std::string lastError_;
  std::string errorInfo_;
};

}  // namespace jov::brumkor
