#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/automation/Bus.h"
#include "platform/automation/ObjectTable.h"
#include "platform/automation/StalledPeers.h"

namespace jov {

class TAutomationServer;

// An object that needs its path before the first call (to register itself, to be advised).
class IAutomationObject {
 public:
  virtual ~IAutomationObject() = default;
  virtual void Initialize(TAutomationServer& server, const QString& path) = 0;
};

// Exported at "/": what the class factories and the running object table were to COM clients.
class TAutomationFactory : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  explicit TAutomationFactory(TAutomationServer& server);
  ~TAutomationFactory() override;

  QDBusObjectPath CreateObject(const QString& progId);
  QDBusObjectPath GetActiveObject(const QString& progId);
  void Release(const QDBusObjectPath& object);

 private:
  QString Caller() const;
  TAutomationServer& server_;
};

// Serves the classes of one program on one bus connection: creates objects for clients, counts
// each client's references, drops everything a client held when it leaves the bus, and reports
// when the last object is gone.
class TAutomationServer : public QObject {
  Q_OBJECT
 public:
  using ClassFactory = std::function<std::unique_ptr<QObject>(TAutomationServer&)>;

  TAutomationServer(QDBusConnection connection, QString busName);
  ~TAutomationServer() override;

  void RegisterClass(const QString& progId, ClassFactory factory);
  // Exports the factory, then owns the bus name: from here on clients are served.
  // Returns an error text, empty on success.
  QString Start();
  // Gives up the bus name (objects stay served on the unique name), so that new clients have the
  // bus start another server.
  void StopServing();

  QDBusConnection& Connection() { return connection_; }
  automation::ObjectTable& Objects() { return table_; }
  // Clients that let an event run out its wait; passed over until they answer again.
  automation::StalledPeers& Stalled() { return stalled_; }
  int LiveObjectCount() const { return table_.LiveObjectCount(); }

  // Raises jov::Exception for a class that is not registered.
  QString CreateObject(const QString& progId, const QString& client);
  QString GetActiveObject(const QString& progId, const QString& client);
  bool Release(const QString& path, const QString& client);
  // Clients are watched so that their references go when they leave.
  void WatchClient(const QString& client);

  // Called (from the event loop) once the last object is gone.
  std::function<void()> onLastRelease;
  // Called when a client left the bus, after its references were dropped.
  std::function<void(const QString& client)> onClientGone;

 private:
  void Collect();

  QDBusConnection connection_;
  QString busName_;
  QHash<QString, ClassFactory> classes_;  // by progId, compared without regard to case
  automation::ObjectTable table_;
  automation::StalledPeers stalled_;
  std::unique_ptr<TAutomationFactory> factory_;
  std::unique_ptr<automation::ClientWatcher> watcher_;
  // Objects released while an outgoing call is in progress wait here: a method of theirs
  // may still be on the stack below the nested call.
  std::vector<std::unique_ptr<QObject>> graveyard_;
  bool collectScheduled_ = false;
  bool started_ = false;
  bool serving_ = false;  // owns the bus name
};

}  // namespace jov
