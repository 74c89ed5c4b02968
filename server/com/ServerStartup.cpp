#include "server/com/ServerStartup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "server/com/ServerVersions.h"
#include "server/com/TempFolderSweep.h"
#include "server/com/WFApplicationCom.h"
#include "server/com/WFWebBrowser.h"
#include "server/contract/QuillonContract.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/BusyCursorDuringCalls.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/StartupLanguage.h"
#include "shared/framework/WorkflowPages.h"
#include "shared/storage/JOVStorageUnit.h"

namespace jov {
namespace {

const QString kWantedEngineVersion = QStringLiteral("1.2.0.0");

struct TClassInfo {
  QString clsid;
  QString progId;
  QString description;
};

QList<TClassInfo> Classes() {
  return {
      {quillon::kApplicationClsid, quillon::kApplicationProgId, QStringLiteral("WFApplicationCom Object")},
      {quillon::kWebBrowserClsid, quillon::kWebBrowserProgId, QStringLiteral("WFWebBrowser Object")}};
}

void WriteDefault(TRegistry& reg, const QString& key, const QString& value) {
  if (!reg.OpenKey('\\' + key, /*canCreate=*/true))
    throw Exception(QStringLiteral("Could not create the key %1.").arg(key));
  reg.WriteString(QString(), value);
  reg.CloseKey();
}

}  // namespace

TStartMode ParseStartMode(const QStringList& arguments) {
  if (HasCommandLineSwitch(arguments, QStringLiteral("AUTOMATION")) ||
      HasCommandLineSwitch(arguments, QStringLiteral("EMBEDDING")))
    return TStartMode::Automation;
  if (HasCommandLineSwitch(arguments, QStringLiteral("REGSERVER"))) return TStartMode::Register;
  if (HasCommandLineSwitch(arguments, QStringLiteral("UNREGSERVER"))) return TStartMode::Unregister;
  return TStartMode::Standalone;
}

void RegisterServer(const QString& programPath) {
  const QString program = QFileInfo(programPath).absoluteFilePath();
  if (!automation::WriteServiceFile(quillon::kBusName, program, {QStringLiteral("-AUTOMATION")}))
    throw Exception(
        QStringLiteral("Could not write %1.").arg(automation::ServiceFilePath(quillon::kBusName)));
  TRegistry reg(HKey::ClassesRoot);
  for (const TClassInfo& c : Classes()) {
    const QString classKey = QStringLiteral("CLSID\\") + c.clsid;
    WriteDefault(reg, classKey, c.description);
    WriteDefault(reg, classKey + QStringLiteral("\\LocalServer32"), program);
    WriteDefault(reg, c.progId, c.description);
    WriteDefault(reg, c.progId + QStringLiteral("\\Clsid"), c.clsid);
    WriteDefault(reg, classKey + QStringLiteral("\\ProgID"), c.progId);
    WriteDefault(reg, classKey + QStringLiteral("\\Version"), QStringLiteral("1.0"));
    WriteDefault(reg, classKey + QStringLiteral("\\TypeLib"), quillon::kTypeLibId);
  }
  const QString libKey = QStringLiteral("TypeLib\\") + quillon::kTypeLibId + QStringLiteral("\\1.0");
  WriteDefault(reg, libKey, QStringLiteral("Quillon Library"));
  WriteDefault(reg, libKey + QStringLiteral("\\0\\linux"),
               QFileInfo(program).absolutePath() + QStringLiteral("/Quillon.xml"));
}

void UnregisterServer() {
  if (!automation::RemoveServiceFile(quillon::kBusName))
    throw Exception(
        QStringLiteral("Could not remove %1.").arg(automation::ServiceFilePath(quillon::kBusName)));
  TRegistry reg(HKey::ClassesRoot);
  for (const TClassInfo& c : Classes()) {
    reg.DeleteKey(QStringLiteral("\\CLSID\\") + c.clsid);
    reg.DeleteKey('\\' + c.progId);
  }
  reg.DeleteKey(QStringLiteral("\\TypeLib\\") + quillon::kTypeLibId);
}

TQuillonServer::TQuillonServer(TStartMode mode, QDBusConnection connection, TServerHooks hooks)
    : mode_(mode), hooks_(std::move(hooks)) {
  if (!hooks_.display) {
    // Nobody would ever close a dialog: the calls that reach one must not wait for it.
    noDisplayMessages_ = std::make_unique<ScopedMessageHandler>(std::make_shared<NoDisplayMessageHandler>());
    hooks_.showMessage = [](const QString& text) { CallMessages::Show(text); };
    hooks_.askYesNo = [](const QString&, const QString& text) {
      OutputDebugString(QStringLiteral("Question not asked (no display), answered No: ") + text);
      return false;
    };
  }
  automation_ = std::make_unique<TAutomationServer>(std::move(connection), quillon::kBusName);
  automation_->RegisterClass(quillon::kApplicationProgId, [this](TAutomationServer&) {
    auto object = std::make_unique<TWFApplicationCom>();
    object->SetShowMessage(hooks_.showMessage);
    if (!hooks_.display) object->SetTemplateSaveUi(&noDisplayTemplateUi_);
    return object;
  });
  automation_->RegisterClass(quillon::kWebBrowserProgId,
                             [](TAutomationServer&) { return std::make_unique<TWFWebBrowser>(); });
  automation_->onClientGone = [this](const QString& client) {
    automation::ObjectTable& objects = automation_->Objects();
    for (const QString& path : objects.ActivePaths(quillon::kApplicationProgId))
      if (auto* app = qobject_cast<TWFApplicationCom*>(objects.Find(path))) app->ForgetClient(client);
  };
  automation_->onLastRelease = [this] {
    // Only a server that the bus started ends with its last object.
    if (mode_ != TStartMode::Automation || !hooks_.quit) return;
    if (!lastReleaseTimer_) {
      lastReleaseTimer_ = std::make_unique<QTimer>();
      lastReleaseTimer_->setSingleShot(true);
      lastReleaseTimer_->setInterval(kLastReleaseGraceMs);
      QObject::connect(lastReleaseTimer_.get(), &QTimer::timeout, [this] {
        if (automation_->LiveObjectCount() > 0) return;
        // Later requests start a new server instead of reaching one that is ending.
        automation_->StopServing();
        hooks_.quit();
      });
    }
    lastReleaseTimer_->start();
  };
}

TQuillonServer::~TQuillonServer() {
  lastReleaseTimer_.reset();
  form_.reset();
  automation_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

void TQuillonServer::Start() {
  if (hooks_.loadLanguage) {
    try {
      hooks_.loadLanguage();
    } catch (const std::exception& e) {
      // A server that the bus started has nobody to click a message box away.
      if (mode_ == TStartMode::Automation)
        OutputDebugString(QString::fromUtf8(e.what()));
      else if (hooks_.showMessage)
        hooks_.showMessage(QString::fromUtf8(e.what()));
    }
  }
  const QString found = hooks_.engineVersion ? hooks_.engineVersion() : QString();
  if (found != kWantedEngineVersion) {
    const QString again = hooks_.engineVersion ? hooks_.engineVersion() : QString();
    throw Exception(QStringLiteral("Server: Brumkor.dll has wrong version number. Wants: 1.2.0.0. Finds: ") +
                    again);
  }
  TMainForm::InitSettings();
  started_ = true;
  // The "QUILLON" lock marks a running server; nothing tests it.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) {
    lockFd_ = ::open(QFile::encodeName(runtime + QStringLiteral("/QUILLON.lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX | LOCK_NB);
  }
  if (mode_ == TStartMode::Automation) {
    // A client waits on the first call of a server the bus started. Settings and engine are ready
    // and no call reaches the form, so the name is owned first and the hidden form with its tray
    // icon is built once the loop runs.
    const QString error = automation_->Start();
    if (!error.isEmpty()) throw Exception(error);
    QTimer::singleShot(0, &formContext_, [this] { MainForm(); });
    WatchAutomationLife();
    return;
  }
  MainForm()->show();
  const QString error = automation_->Start();
  if (!error.isEmpty()) OutputDebugString(error);
}

TMainForm* TQuillonServer::MainForm() {
  if (!form_ && started_)
    form_ = std::make_unique<TMainForm>(mode_ == TStartMode::Automation, hooks_.engineVersion,
                                        [this] { RequestTerminate(); });
  return form_.get();
}

void TQuillonServer::WatchAutomationLife() {
  // The bus starts the server for any message to its name, not only for a new object; one that
  // never gets an object, or whose bus has gone, would otherwise run on with nobody to end it.
  lifeTimer_ = std::make_unique<QTimer>();
  lifeTimer_->setInterval(kAutomationCheckMs);
  QObject::connect(lifeTimer_.get(), &QTimer::timeout, [this] {
    const bool unused = !everServed_ && ++idleChecks_ * kAutomationCheckMs >= kUnusedAutomationMs;
    if (automation_->LiveObjectCount() > 0) everServed_ = true;
    if (!automation_->Connection().isConnected() || (unused && automation_->LiveObjectCount() == 0)) {
      lifeTimer_->stop();
      if (hooks_.quit) hooks_.quit();
    }
  });
  lifeTimer_->start();
}

void TQuillonServer::RequestTerminate() {
  if (automation_->LiveObjectCount() > 0) {
    const bool yes =
        hooks_.askYesNo &&
        hooks_.askYesNo(ResStr("SComServerWarningCaption", "COM Server Warning"),
                        ResStr("SComServerWarning",
                               "Clients still hold objects of this server. Closing it may make them fail.\n\n"
                               "Close the server anyway?"));
    if (!yes) return;
  }
  if (hooks_.quit) hooks_.quit();
}

int QuillonMain(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const TStartMode mode = ParseStartMode(arguments);

  if (mode == TStartMode::Register || mode == TStartMode::Unregister) {
    // Registration runs from set-up scripts: no window, errors to standard error.
    QCoreApplication app(argc, argv);
    try {
      if (mode == TStartMode::Register)
        RegisterServer(QCoreApplication::applicationFilePath());
      else
        UnregisterServer();
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }

  // The bus may start the server outside any graphical session.
  if (mode == TStartMode::Automation && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TJOVGlobal::GetInstance();
  RegisterStorageUnitEntries();
  RegisterExternalDocumentEntries();
  RegisterWorkflowEntries();
  app.setQuitOnLastWindowClosed(false);
  app.setApplicationDisplayName(QStringLiteral("Brennvik Workflow Server"));
  // A wait of the server's own dialogs that lasts a moment shows the busy cursor; input made
  // meanwhile is applied when it ends.
  const BusyCursorDuringCalls busyCursor;

  const bool quiet = mode == TStartMode::Automation || !HasDisplay();
  TServerHooks hooks;
  hooks.display = HasDisplay();
  hooks.engineVersion = [] { return EngineVersionText(); };
  hooks.loadLanguage = [] {
    using L = TLocalizationUtils;
    L::LoadLanguage(L::MakeLCID(L::MakeLangId(20, 1), 0), false);
  };
  hooks.showMessage = [](const QString& text) {
    QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok).exec();
  };
  hooks.askYesNo = [](const QString& caption, const QString& text) {
    return QMessageBox::warning(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  };
  hooks.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };

  TQuillonServer server(mode, QDBusConnection::sessionBus(), hooks);
  try {
    server.Start();
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    std::fprintf(stderr, "%s\n", e.what());
    OutputDebugString(text);
    if (!quiet) QMessageBox::critical(nullptr, QString(), text);
    return 1;
  }
  try {
    // Before the first call: a page the call writes must not go with the stale ones.
    RemoveStalePageFiles();
  } catch (const std::exception& e) {
    OutputDebugString(QString::fromUtf8(e.what()));
  }
  // What killed programs left in the temp folder goes; a live process removes its own.
  TempFolderSweep sweep;
  sweep.Start();
  return app.exec();
}

}  // namespace jov
