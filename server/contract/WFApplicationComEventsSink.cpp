/*
 * Lets a client receive the server's events. The constructor attaches the D-Bus adaptor, Export
 * registers the object and its adaptors on a connection and records where, and Unexport or the
 * destructor removes that registration. The virtual event handlers hand back their incoming
 * values, so a derived sink overrides only the events it cares about.
 */
#include "server/contract/WFApplicationComEventsSink.h"

#include "wfapplicationcomeventsadaptor.h"

namespace jov {

TWFApplicationComEventsSink::TWFApplicationComEventsSink(QObject* parent)
    : QObject(parent), connection_(QString()) {
  new IWFApplicationComEventsAdaptor(this);  // owned by this object
}

TWFApplicationComEventsSink::~TWFApplicationComEventsSink() { Unexport(); }

void TWFApplicationComEventsSink::Unexport() {
  // An empty path means the sink is not exported, so a second Unexport, or the destructor after
  // one, does nothing.
  if (path_.isEmpty()) return;
  connection_.unregisterObject(path_);
  connection_ = QDBusConnection(QString());
  path_.clear();
}

bool TWFApplicationComEventsSink::Export(QDBusConnection connection, const QString& path) {
  // Only the adaptors are exported, not the object's own slots. When registration fails,
  // connection_ and path_ keep their previous values.
  if (!connection.registerObject(path, this, QDBusConnection::ExportAdaptors)) return false;
  connection_ = connection;
  path_ = path;
  return true;
}

// By default a sink handles nothing and leaves every by-reference value as it came.
bool TWFApplicationComEventsSink::OnExecuteCommand(const QString&, const QString&, const QString&,
                                                   const QString&, const QString&, bool Handled) {
  return Handled;
}
void TWFApplicationComEventsSink::OnRefresh(const QString&) {}
bool TWFApplicationComEventsSink::OnIsApplicationRunning(const QString&, bool IsRunning) { return IsRunning; }
QString TWFApplicationComEventsSink::OnRequestingUserDataFilename(const QString&) { return {}; }
bool TWFApplicationComEventsSink::OnOkToExecuteCommand(const QString&, const QString&, const QString&,
                                                       bool IsOK) {
  return IsOK;
}
bool TWFApplicationComEventsSink::OnAddFile(const QString&, const QString&, bool Handled, QString&, QString&,
                                            bool&, bool&) {
  return Handled;
}

}  // namespace jov
