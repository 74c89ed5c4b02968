/*
 * Implements a bus object server. TAutomationFactory is exported at "/" and turns each client's
 * create, lookup and release calls into calls on TAutomationServer. The server builds objects from
 * registered class factories, keeps them in an object table with references counted per client,
 * and exports each object at its own path. When the table removes an object, the server unexports
 * it and parks it in a graveyard, which Collect empties from the event loop once no outgoing call
 * or suspended wait is on the stack. A client that leaves the bus loses all its references.
 */
#include "server/com/AutomationServer.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QTimer>

#include "factoryadaptor.h"
#include "platform/automation/AnswerWait.h"
#include "platform/debuglog/DebugLog.h"

namespace jov {

TAutomationFactory::TAutomationFactory(TAutomationServer& server) : server_(server) {
  new FactoryAdaptor(this);  // owned by this object
}

TAutomationFactory::~TAutomationFactory() = default;

// The sender's unique bus name for a bus call; an in-process call gets the empty name, which
// WatchClient does not watch.
QString TAutomationFactory::Caller() const { return calledFromDBus() ? message().service() : QString(); }

QDBusObjectPath TAutomationFactory::CreateObject(const QString& progId) {
  try {
    return QDBusObjectPath(server_.CreateObject(progId, Caller()));
  } catch (const Exception& e) {
    // An in-process caller gets no error text, only the empty path.
    if (calledFromDBus()) sendErrorReply(QDBusError::Failed, e.Message());
    return {};
  }
}

QDBusObjectPath TAutomationFactory::GetActiveObject(const QString& progId) {
  const QString path = server_.GetActiveObject(progId, Caller());
  if (path.isEmpty()) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::Failed, QStringLiteral("No running object of class %1.").arg(progId));
    return {};
  }
  return QDBusObjectPath(path);
}

void TAutomationFactory::Release(const QDBusObjectPath& object) {
  // Release returns false when the caller holds no reference to that path, and for a bus caller
  // that becomes an InvalidArgs error.
  if (!server_.Release(object.path(), Caller()) && calledFromDBus())
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No reference to %1.").arg(object.path()));
}

TAutomationServer::TAutomationServer(QDBusConnection connection, QString busName)
    : connection_(std::move(connection)), busName_(std::move(busName)) {
  // When a client leaves, it drops off the stalled list, its references are dropped, and only then
  // is onClientGone told.
  watcher_ = std::make_unique<automation::ClientWatcher>(connection_, [this](const QString& client) {
    stalled_.Forget(client);
    table_.DropClient(client);
    if (onClientGone) onClientGone(client);
  });
  table_.onRemove = [this](const QString& path, std::unique_ptr<QObject> object) {
    // The object is unexported at once, so no new call reaches it, but it is destroyed only by
    // Collect.
    connection_.unregisterObject(path);
    graveyard_.push_back(std::move(object));
    // The flag lets all removals before the next Collect share one scheduled run.
    if (!collectScheduled_) {
      collectScheduled_ = true;
      QTimer::singleShot(0, this, &TAutomationServer::Collect);
    }
  };
}

TAutomationServer::~TAutomationServer() {
  StopServing();
  if (started_) connection_.unregisterObject(QStringLiteral("/"));
  // Members are destroyed in reverse order, graveyard_ before table_; with the callback cleared,
  // nothing the table lets go of afterwards is pushed into it.
  table_.onRemove = nullptr;
}

void TAutomationServer::StopServing() {
  if (!serving_) return;
  serving_ = false;
  connection_.unregisterService(busName_);
}

void TAutomationServer::RegisterClass(const QString& progId, ClassFactory factory) {
  classes_.insert(progId.toLower(), std::move(factory));
}

QString TAutomationServer::Start() {
  // The factory exists even when Start fails; "/" is exported only once the connection is up.
  factory_ = std::make_unique<TAutomationFactory>(*this);
  if (!connection_.isConnected()) return QStringLiteral("Not connected to the session bus.");
  if (!connection_.registerObject(QStringLiteral("/"), factory_.get(), QDBusConnection::ExportAdaptors))
    return QStringLiteral("The object path / is taken on this connection.");
  const auto reply = connection_.interface()->registerService(
      busName_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  // Without the name, "/" is taken back and started_ stays false, so the destructor does not
  // unregister it again.
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    connection_.unregisterObject(QStringLiteral("/"));
    return QStringLiteral("The bus name %1 is owned by another process.").arg(busName_);
  }
  started_ = true;
  serving_ = true;
  return {};
}

QString TAutomationServer::CreateObject(const QString& progId, const QString& client) {
  // Both sides are in lower case, so "Foo.App" finds a class registered as "foo.app".
  auto it = classes_.find(progId.toLower());
  if (it == classes_.end()) throw Exception(QStringLiteral("Class not registered: %1").arg(progId));
  std::unique_ptr<QObject> object = it.value()(*this);
  QObject* raw = object.get();
  // The object enters the table first, and the table names its path; raw stays usable after the
  // move because the table now owns the object.
  const QString path = table_.Add(std::move(object), progId, client);
  WatchClient(client);
  if (!connection_.registerObject(path, raw, QDBusConnection::ExportAdaptors)) {
    // Gives back the reference just added before the call fails.
    table_.Release(path, client);
    throw Exception(QStringLiteral("Could not export %1.").arg(path));
  }
  // Initialize runs only after export, so the object can already be reached at its path.
  if (auto* init = dynamic_cast<IAutomationObject*>(raw)) init->Initialize(*this, path);
  return path;
}

QString TAutomationServer::GetActiveObject(const QString& progId, const QString& client) {
  const QString path = table_.ActivePath(progId);
  // The result is empty both when nothing of that class runs and when the table refuses the
  // reference.
  if (path.isEmpty() || !table_.AddRef(path, client)) return {};
  WatchClient(client);
  return path;
}

bool TAutomationServer::Release(const QString& path, const QString& client) {
  return table_.Release(path, client);
}

void TAutomationServer::WatchClient(const QString& client) {
  // Calls from inside the process (tests, the tray form) have no bus name to watch.
  if (!client.isEmpty()) watcher_->Watch(client);
}

void TAutomationServer::Collect() {
  // A call suspended in a wait may still act for a released object once it is resumed.
  if (automation::OutgoingCallDepth() > 0 || automation::SuspendedWaits() > 0) {
    // Retried every 10 ms until the stack holds no outgoing call and no suspended wait.
    QTimer::singleShot(10, this, &TAutomationServer::Collect);
    return;
  }
  collectScheduled_ = false;
  // The graveyard is emptied before the objects die, so a destructor that releases more objects
  // fills a fresh graveyard and schedules another Collect.
  auto dead = std::move(graveyard_);
  graveyard_.clear();
  dead.clear();
  // A new object in the graveyard holds back onLastRelease until the Collect that frees it.
  if (table_.LiveObjectCount() == 0 && graveyard_.empty() && onLastRelease) onLastRelease();
}

}  // namespace jov
