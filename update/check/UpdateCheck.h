#pragma once

#include <QString>

#include "update/common/UpdateSettings.h"

namespace jov {

// The automatic check at start-up: true when something newer was found and the user wants to see
// it. Asks first unless the Internet may be used freely; records the day of the check.
bool CheckForUpdatesAtStart(const QString& host, const QString& path, const QString& appId,
                            const QString& infoFile, const QString& title);
// The question before an automatic check.
bool AskCheckForUpdates();
// The Update command: true when the updater was started and the program is ending.
bool ShowUpdateDialog(const QString& host, const QString& path, const QString& appId, const QString& infoFile,
                      const QString& updateName, TBeforeInstallEvent onBeforeInstall);
// Shows the update form; true when it ended with the updater started.
bool ShowUpdateForm();

// The running workflow server as the update check needs it.
class IUpdateHost {
 public:
  virtual ~IUpdateHost() = default;
  // Connected to a server whose version is not below 1.4; no message.
  virtual bool IsWorkflowAvailable() = 0;
  // The server's version text as it gives it ("1.5").
  virtual QString GetServerVersion() = 0;
};

// The installed version with its first "." as "_" (1.5 gives 1_5), for the information file's name.
QString GetUpdateInfoVersion(const QString& currentVersion);

// The workflow program's door into the updates, from the main window's first show (manual false)
// and its Update command (manual true). True when the updater was started: the program is ending
// and the caller starts nothing else. Failures of the automatic check never reach the caller (they
// are shown only with the debug switch).
bool CheckForWorkflowUpdate(IUpdateHost& host, bool preserveSettings, bool manual);

// The publisher's update server unless the "Update"/"Host" setting names another.
QString DefaultUpdateHost();

}  // namespace jov
