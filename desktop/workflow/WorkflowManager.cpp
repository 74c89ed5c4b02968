/*
 * Keeps one process-wide workflow manager. Init replaces any earlier one, builds a new automation
 * client, wires its six server events to manager methods and tries to connect, logging rather than
 * raising on failure. GetInstance raises until Init has run, and Finalize and
 * SetInstanceForTesting swap that single instance. The free functions read the server's kept
 * exception message through the connected manager's client, either raising it or returning it.
 * TellServerMessageLater shows that message from the event loop once no outgoing call is still
 * waiting.
 */
#include "desktop/workflow/WorkflowManager.h"

#include <QCoreApplication>
#include <QTimer>

#include "desktop/workflow/WorkflowManagerHelpers.h"
#include "desktop/workflow/WorkflowTexts.h"
#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/VersionOrder.h"
#include "update/check/UpdateCheck.h"

namespace jov {

using detail::Checked;

namespace {

std::unique_ptr<TWorkflowManager> g_instance;

}  // namespace

void TWorkflowManager::Init(const QString& AppId, QDBusConnection connection) {
  // The old manager is destroyed first, so its client is disconnected before a second client is
  // created on the bus.
  g_instance.reset();
  g_instance =
      std::make_unique<TWorkflowManager>(AppId, std::make_unique<client::TWFApplicationClient>(connection));
  // A failed connect still leaves the instance in place, but with connected_ unset, so
  // IsWorkflowAvailable and ConnectedClient later treat the server as absent.
  try {
    g_instance->Connect();
  } catch (const std::exception& e) {
    OutputDebugString(QStringLiteral("%1 cannot connect to the workflow server: %2")
                          .arg(AppId, QString::fromUtf8(e.what())));
  }
}

TWorkflowManager& TWorkflowManager::GetInstance() {
  if (!g_instance)
    throw EWorkflowError(QStringLiteral("TWorkflowManager.GetInstance called before TWorkflowManager.Init"));
  return *g_instance;
}

bool TWorkflowManager::HasInstance() { return g_instance != nullptr; }

void TWorkflowManager::Finalize() { g_instance.reset(); }

std::unique_ptr<TWorkflowManager> TWorkflowManager::SetInstanceForTesting(
    std::unique_ptr<TWorkflowManager> instance) {
  std::unique_ptr<TWorkflowManager> previous = std::move(g_instance);
  g_instance = std::move(instance);
  return previous;
}

TWorkflowManager::TWorkflowManager(QString AppId,
                                   std::unique_ptr<client::TWFApplicationClient> applicationCom)
    : appId_(std::move(AppId)),
      applicationCom_(std::move(applicationCom)),
      commands_(std::make_unique<TPloverkCommands>([this](const QString& id) { return IsProjectBusy(id); })) {
  // With no client, no handlers are wired, and Connect and Client then raise EWorkflowError.
  if (!applicationCom_) return;
  using client::TWFApplicationClient;
  auto& c = *applicationCom_;
  c.AutoConnect = false;
  c.ConnectKind = client::ConnectionKind::RunningOrNew;
  c.OnExecuteCommand = [this](TWFApplicationClient*, const QString& a, const QString& p, const QString& n,
                              const QString& cmd, const QString& par,
                              WordBool& h) { ExecuteCommandEvent(a, p, n, cmd, par, h); };
  c.OnOkToExecuteCommand = [this](TWFApplicationClient*, const QString& b, const QString& prog,
                                  const QString& p, WordBool& ok) { OkToExecuteCommand(b, prog, p, ok); };
  c.OnRequestingUserDataFilename = [this](TWFApplicationClient*, const QString& p, QString& r) {
    RequestingUserDataFilenameEvent(p, r);
  };
  c.OnIsApplicationRunning = [this](TWFApplicationClient*, const QString& a, WordBool& r) {
    IsApplicationRunningEvent(a, r);
  };
  c.OnRefresh = [this](TWFApplicationClient*, const QString& p) { RefreshEvent(p); };
  c.OnAddFile = [this](TWFApplicationClient*, const QString& b, const QString& p, WordBool& h, QString& f,
                       QString& d, WordBool& l, WordBool& a) { AddFileEvent(b, p, h, f, d, l, a); };
  // The lambda has no context object, so the connection lasts as long as the client does, and the
  // manager owns the client.
  QObject::connect(&c, &client::TWFApplicationClient::ServerLost, [this] { ServerLost(); });
}

TWorkflowManager::~TWorkflowManager() {
  // Disconnect never raises, so the destructor can unadvise the sink here before the client is
  // released.
  if (applicationCom_) applicationCom_->Disconnect();
  applicationCom_.reset();
  commands_.reset();
}

void TWorkflowManager::Connect() {
  if (!applicationCom_) throw EWorkflowError(QStringLiteral("TWorkflowManager: no automation client"));
  applicationCom_->Connect();
  // Set only after Connect returned without raising.
  connected_ = true;
}

client::TWFApplicationClient& TWorkflowManager::Client() {
  if (!applicationCom_)
    throw EWorkflowError(QStringLiteral("DefaultInterface is NULL. Component is not connected to Server."));
  return *applicationCom_;
}

void TWorkflowManager::ServerLost() {
  // However often the signal comes, the box is shown once for each manager.
  if (lostShown_) return;
  lostShown_ = true;
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kServerStopped, msg::ServerStopped());
}

namespace {

// The connected manager's client; nullptr without one.
client::TWFApplicationClient* ConnectedClient() {
  if (!TWorkflowManager::HasInstance()) return nullptr;
  TWorkflowManager& m = TWorkflowManager::GetInstance();
  // nullptr when Init never ran or the connect failed, so the kept-message functions below do
  // nothing.
  return m.Connected() ? m.ApplicationCom() : nullptr;
}

}  // namespace

void CheckServerError() {
  client::TWFApplicationClient* com = ConnectedClient();
  if (com == nullptr) return;
  QString message;
  // A nonzero flag (true is -1) means the server kept an exception; its text becomes the
  // EWorkflowError.
  if (com->GetLastException(message) != 0) throw EWorkflowError(message);
}

QString TakeServerMessage() {
  client::TWFApplicationClient* com = ConnectedClient();
  if (com == nullptr) return {};
  QString message;
  try {
    // A zero flag drops any text the call left behind, so only a kept message is returned.
    if (com->GetLastException(message) == 0) message.clear();
  } catch (const std::exception& e) {
    // A server that has gone is told of once, by the manager.
    OutputDebugString(QStringLiteral("The server's kept message could not be asked for: ") +
                      QString::fromUtf8(e.what()));
    // A failed call counts as no message.
    message.clear();
  }
  return message;
}

namespace {

// Set while a tell is queued, so later requests coalesce into that one.
bool g_tellWaiting = false;
// A call that waits is asked again this often: it ends, or a person answers a dialog of its own.
constexpr int kTellRetryMs = 100;

void TellWhenNoCallWaits() {
  // For example, at depth 1 the check is queued again after 100 ms; it reaches the lines below
  // only when the depth is 0.
  if (automation::OutgoingCallDepth() > 0) {
    QTimer::singleShot(kTellRetryMs, QCoreApplication::instance(), &TellWhenNoCallWaits);
    return;
  }
  // Cleared before asking the server, so a request made during that call can queue a new tell.
  g_tellWaiting = false;
  const QString kept = TakeServerMessage();
  if (!kept.isEmpty()) TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, kept);
}

}  // namespace

void TellServerMessageLater() {
  // Without an application object there is no event loop to post to, and the request is dropped.
  if (g_tellWaiting || QCoreApplication::instance() == nullptr) return;
  g_tellWaiting = true;
  // From the event loop: the event answers first, and no box opens inside it.
  QTimer::singleShot(0, QCoreApplication::instance(), &TellWhenNoCallWaits);
}

// ---- the server

QString TWorkflowManager::GetServerVersion() {
  return Checked([&] { return Client().GetServerVersion(); });
}

bool TWorkflowManager::IsWorkflowAvailable(bool ShowErrors) {
  if (!connected_) {
    if (ShowErrors)
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kWorkflowNotInstalled,
                            msg::WorkflowNotInstalled());
    return false;
  }
  const QString version = GetServerVersion();
  // By number, part by part: 1.10 is above 1.9.
  const bool ok = CompareVersionTexts(version, kMinimumServerVersion) >= 0;
  if (!ok && ShowErrors)
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kServerWrongVersion,
                          msg::ServerWrongVersion(kMinimumServerVersion, version));
  return ok;
}

namespace {

// The running server as the update check asks for it.
class ServerUpdateHost : public IUpdateHost {
 public:
  explicit ServerUpdateHost(TWorkflowManager& manager) : manager_(manager) {}
  // The update check asks quietly, so no message boxes open from it.
  bool IsWorkflowAvailable() override { return manager_.IsWorkflowAvailable(/*ShowErrors=*/false); }
  QString GetServerVersion() override { return manager_.GetServerVersion(); }

 private:
  TWorkflowManager& manager_;
};

}  // namespace

bool TWorkflowManager::CheckForWorkflowUpdate(bool PreserveSettings, bool Manual) {
  // The host only borrows this manager and lives for this call alone.
  ServerUpdateHost host(*this);
  return jov::CheckForWorkflowUpdate(host, PreserveSettings, Manual);
}

}  // namespace jov
