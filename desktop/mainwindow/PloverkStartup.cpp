#include "desktop/mainwindow/PloverkStartup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "desktop/mainwindow/MainForm.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {

void AllowWebViewForRoot() {
  if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const QString line =
      ResStr("SRootWithoutSandbox", "%1 runs as root: the sandbox of its web view is switched off.")
          .arg(QCoreApplication::applicationName());
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

namespace {

QtMessageHandler g_previousHandler = nullptr;

// The web engine's own line for the switched-off sandbox repeats ours.
void WithoutSandboxLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.trimmed() == u"Sandboxing disabled by user.") return;
  if (g_previousHandler != nullptr) g_previousHandler(type, context, text);
}

}  // namespace

void QuietWebEngineLog() {
  g_previousHandler = qInstallMessageHandler(WithoutSandboxLine);
  // The engine's own log (a GPU set-up that falls back to software, for one) is for its
  // developers; its fatal errors still show. A user's own choice of level stays.
  if (debuglog::Enabled()) return;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains("--log-level")) return;
  flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool StartWorkflow(std::shared_ptr<WorkflowDialogs>& dialogs) {
  // Project files are read here as the server wrote them.
  TJovCommonSettings::Init(kPublisherName);
  UseCommonSettingsScrambleTable();
  TWorkflowManager::Init(QStringLiteral("BVPloverk"));
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  dialogs = std::make_shared<WorkflowDialogs>();
  manager.SetDialogs(dialogs);
  try {
    return manager.IsWorkflowAvailable(true);
  } catch (const std::exception& e) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(e.what()));
    return false;
  }
}

void EndWorkflow() { TWorkflowManager::Finalize(); }

}  // namespace jov
