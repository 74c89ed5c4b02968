#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace jov {

// The client's side of the server's events: a client derives from this, exports it on its own
// connection with Export() and advises its path on the application object. Each event is a call
// that the server waits for; the return value and reference arguments go back to it.
class TWFApplicationComEventsSink : public QObject {
  Q_OBJECT
 public:
  explicit TWFApplicationComEventsSink(QObject* parent = nullptr);
  ~TWFApplicationComEventsSink() override;

  // Exports the sink under path on connection; false when the path is taken.
  [[nodiscard]] bool Export(QDBusConnection connection, const QString& path);
  // Takes the sink off its connection (and lets go of the connection).
  void Unexport();

  virtual bool OnExecuteCommand(const QString& Application, const QString& projectFileId,
                                const QString& NodeId, const QString& Command, const QString& Parameter,
                                bool Handled);
  // The project's state changed. An empty projectFileId: a server without a display kept a message
  // for this client after its call had answered (GetLastException gives it).
  virtual void OnRefresh(const QString& projectFileId);
  virtual bool OnIsApplicationRunning(const QString& Application, bool IsRunning);
  virtual QString OnRequestingUserDataFilename(const QString& projectFileId);
  virtual bool OnOkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                                    const QString& projectFileId, bool IsOK);
  // Returns Handled; the other results go back through the references.
  virtual bool OnAddFile(const QString& BrowserId, const QString& ProjectId, bool Handled, QString& FileName,
                         QString& FileDescription, bool& AsLink, bool& FileAdded);

 private:
  QDBusConnection connection_;
  QString path_;
};

}  // namespace jov
