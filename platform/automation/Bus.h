#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QDBusServiceWatcher;

namespace jov::automation {

// Calls between the programs nest and may wait for a person at a dialog: no short time-out.
constexpr int kCallTimeoutMs = 60 * 60 * 1000;

// A blocking call that keeps dispatching incoming calls and events while it waits; the person's input
// meanwhile goes as InputDuringWaits decides.
QDBusMessage CallBlocking(const QDBusConnection& connection, const QDBusMessage& call,
                          int timeoutMs = kCallTimeoutMs);

// The program is ending: no blocking call waits beyond the deadline, those already waiting
// included. A call given up is answered with a time-out error and written to the debug log.
void EndCallsBy(QDeadlineTimer deadline);
// True once the deadline EndCallsBy set has passed: nothing waits for another program any longer.
bool CallsEnded();
// How many blocking calls of this thread are waiting now (nested calls count each), nested waits
// included.
int OutgoingCallDepth();

// A nested event loop that is no bus call (a modal message box or dialog) lets clients' calls in
// just as one: it counts as an outgoing call while it lasts, so that objects released meanwhile
// stay alive until it ends.
class NestedWait {
 public:
  NestedWait();
  ~NestedWait();
  NestedWait(const NestedWait&) = delete;
  NestedWait& operator=(const NestedWait&) = delete;
};

// Marks the incoming call whose code runs now and its client while it lasts (a call served inside
// a modal dialog runs deeper: the innermost counts). A call that suspends marks each span it runs.
class ServingCall {
 public:
  explicit ServingCall(QString client);
  ~ServingCall();
  ServingCall(const ServingCall&) = delete;
  ServingCall& operator=(const ServingCall&) = delete;

  // The client of the innermost call; empty when none is served or it came from inside the process.
  static QString Client();
};

// Reports each watched client connection once when it leaves the bus.
class ClientWatcher : public QObject {
  Q_OBJECT
 public:
  ClientWatcher(const QDBusConnection& connection, std::function<void(const QString&)> onGone);
  ~ClientWatcher() override;
  void Watch(const QString& uniqueName);

 private:
  void Gone(const QString& uniqueName);

  QDBusConnection connection_;
  QDBusServiceWatcher* watcher_;  // owned through the QObject tree
  std::function<void(const QString&)> onGone_;
  QSet<QString> watched_;
};

// The session bus's activation file of a program: $XDG_DATA_HOME/dbus-1/services/<name>.service.
QString ServiceFilePath(const QString& busName);
// Writes it so that the bus starts the program when a client asks for the name; false on failure.
[[nodiscard]] bool WriteServiceFile(const QString& busName, const QString& programPath,
                                    const QStringList& arguments);
[[nodiscard]] bool RemoveServiceFile(const QString& busName);

}  // namespace jov::automation

#include <QVariantList>

#include "platform/Exception.h"

namespace jov::automation {

// A call that the other side answered with an error; Name() is the D-Bus error name.
class EAutomationError : public Exception {
 public:
  EAutomationError(QString name, QString message) : Exception(std::move(message)), name_(std::move(name)) {}
  const char* ClassName() const noexcept override { return "EAutomationError"; }
  const QString& Name() const { return name_; }

 private:
  QString name_;
};

// Calls a method and waits (dispatching meanwhile); returns the reply's arguments or raises.
QVariantList CallMethod(const QDBusConnection& connection, const QString& service, const QString& path,
                        const QString& interface, const QString& method, const QVariantList& args = {});

}  // namespace jov::automation
