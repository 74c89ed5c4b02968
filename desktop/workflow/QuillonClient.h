#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/automation/Bus.h"

class QDBusServiceWatcher;

// The desktop's side of the server's bus contract (server/com/Quillon.xml). Kept in its own
// namespace: the server's objects of the same names live in jov.
namespace jov::client {

// The automation Boolean: 0 false, -1 true.
using WordBool = std::int16_t;
constexpr WordBool kWordTrue = -1;
constexpr WordBool kWordFalse = 0;
inline WordBool ToWordBool(bool value) { return value ? kWordTrue : kWordFalse; }

class TWFApplicationClient;

using TWFApplicationComOnExecuteCommand = std::function<void(
    TWFApplicationClient* Sender, const QString& Application, const QString& projectFileId,
    const QString& NodeId, const QString& Command, const QString& Parameter, WordBool& Handled)>;
using TWFApplicationComOnRefresh =
    std::function<void(TWFApplicationClient* Sender, const QString& projectFileId)>;
using TWFApplicationComOnIsApplicationRunning =
    std::function<void(TWFApplicationClient* Sender, const QString& Application, WordBool& IsRunning)>;
using TWFApplicationComOnRequestingUserDataFilename =
    std::function<void(TWFApplicationClient* Sender, const QString& projectFileId, QString& result)>;
using TWFApplicationComOnOkToExecuteCommand =
    std::function<void(TWFApplicationClient* Sender, const QString& BrowserId, const QString& ProgramName,
                       const QString& projectFileId, WordBool& IsOK)>;
using TWFApplicationComOnAddFile = std::function<void(
    TWFApplicationClient* Sender, const QString& BrowserId, const QString& ProjectId, WordBool& Handled,
    QString& FileName, QString& FileDescription, WordBool& AsLink, WordBool& FileAdded)>;

// How Connect finds the server's application object.
enum class ConnectionKind { RunningOrNew, NewInstance, RunningInstance };

class EventsSink;

// The client component of the server's application object: finds or starts the server, holds
// one application object, receives its six events and calls its methods. Calls wait for the
// answer while incoming events are dispatched (platform/automation), so a handler can run in the
// middle of another call. A failed call raises automation::EAutomationError.
class TWFApplicationClient : public QObject {
  Q_OBJECT
 public:
  explicit TWFApplicationClient(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);
  ~TWFApplicationClient() override;
  TWFApplicationClient(const TWFApplicationClient&) = delete;
  TWFApplicationClient& operator=(const TWFApplicationClient&) = delete;

  ConnectionKind ConnectKind = ConnectionKind::RunningOrNew;
  bool AutoConnect = false;

  // Attaches to the server's application object and advises the events sink. Raises
  // EAutomationError and stays disconnected on failure. Nothing when already connected.
  virtual void Connect();
  // Unadvises the sink and releases the object; never raises.
  virtual void Disconnect();
  // Dispatch ids 201 to 206 with the events' arguments in declaration order; by-reference values
  // are read from and written back into Params.
  virtual void InvokeEvent(int DispID, QVariantList& Params);

  bool IsConnected() const { return !objectPath_.isEmpty(); }
  // The server's unique bus name while connected (the only sender the sink answers).
  const QString& ServerName() const { return server_; }
  const QString& ObjectPath() const { return objectPath_; }
  QDBusConnection Connection() const { return connection_; }
  // True once the server left the bus while this component was connected.
  bool IsServerLost() const { return lost_; }

  TWFApplicationComOnExecuteCommand OnExecuteCommand;
  TWFApplicationComOnRefresh OnRefresh;
  TWFApplicationComOnIsApplicationRunning OnIsApplicationRunning;
  TWFApplicationComOnRequestingUserDataFilename OnRequestingUserDataFilename;
  TWFApplicationComOnOkToExecuteCommand OnOkToExecuteCommand;
  TWFApplicationComOnAddFile OnAddFile;

  // The methods of the application interface that the program uses.
  void SetCurrentYear(const QString& projectFileId, const QString& year);
  QString GetCurrentYear(const QString& projectFileId);
  QString OpenProject(const QString& projectFileName, const QString& templateFileName, QString& year,
                      const QString& signature);
  WordBool SaveDataToFile(const QString& projectFileId, const QString& userDataFileName);
  QString NewProject(const QString& templateFileName, const QString& year, const QString& signature,
                     const QString& SSN);
  int CloseProject(const QString& projectFileId);
  QString GetListOfYears(const QString& projectFileId);
  WordBool DeleteYear(const QString& projectFileId, const QString& year);
  void SetUsedFile(const QString& projectFileId, const QString& usedFile, const QString& typeOfFile);
  QString GetUsedFile(const QString& projectFileId, const QString& typeOfFile);
  QString GetCustomerName(const QString& projectFileId);
  QString GetCustomerSSN(const QString& projectFileId);
  void SetCustomerName(const QString& projectFileId, const QString& customerName);
  void SetCustomerSSN(const QString& projectFileId, const QString& customerSSN);
  QString GetHtmlFile(const QString& projectFileId, const QString& BrowserId, WordBool forPrintOut);
  void SetNodeCommandParam(const QString& projectFileId, const QString& NodeId, const QString& Parameter);
  void ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear);
  QString GetServerVersion();
  WordBool GetLastException(QString& ErrorMsg);
  void SetExternalDocumentsSnapshot(const QString& projectFileId, const QString& docFileName);
  QString GetExternalDocumentsSnapshot(const QString& projectFileId);
  QString GetHtmlFileEx(const QString& projectFileId, const QString& BrowserId, WordBool forPrintOut,
                        int printSettings);
  void SetCustomerClientId(const QString& projectFileId, const QString& customerClientId);
  QString GetCustomerClientId(const QString& projectFileId);
  // The same two without a wait: the answer arrives through the pending call (a watcher's signal).
  // The page's file name is the reply's first value; the kept message's flag and text its two.
  QDBusPendingCall GetHtmlFileLater(const QString& projectFileId, const QString& BrowserId);
  QDBusPendingCall GetLastExceptionLater();

 signals:
  // Emitted once, from the event loop, when the connected server leaves the bus.
  void ServerLost();

 protected:
  // Calls a method of the application object (connecting first when needed); the reply's values.
  virtual QVariantList Call(const QString& method, const QVariantList& args);
  // Sends the call (connecting first when needed) and returns at once; raises as Call does when
  // there is no server to send it to.
  virtual QDBusPendingCall CallLater(const QString& method, const QVariantList& args);

 private:
  // Asks the factory for the object; the reply names the server's unique name too.
  QString FactoryCall(const QString& method, QString& server);
  void ConnectOnce();
  void ServerGone();
  void Forget();
  // Raises unless connected to a server that is still there; connects first when needed.
  void NeedConnection();

  QDBusConnection connection_;
  QString server_;
  QString objectPath_;
  QString sinkPath_;
  quint32 cookie_ = 0;
  bool lost_ = false;
  std::unique_ptr<EventsSink> sink_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

// The page's external object (the server's page object), created for one page view.
class IWFWebBrowser {
 public:
  virtual ~IWFWebBrowser() = default;
  virtual void OnClickStatusCheckbox(const QString& address, const QString& Parameter1,
                                     const QString& Parameter2) = 0;
  virtual void OnClickCommand(const QString& address) = 0;
  virtual void OnClickLink(const QString& address) = 0;
  virtual void OnChangeNotes(const QString& address, const QString& data) = 0;
  virtual void OnClickStatusRadioButton(const QString& address, const QString& Parameter1,
                                        const QString& Parameter2) = 0;
  virtual WordBool OnAddFile(const QString& address) = 0;
  virtual WordBool OnShowFile(const QString& address) = 0;
  virtual void OnExpandNode(const QString& address, WordBool expanded) = 0;
  virtual WordBool OnDeleteFile(const QString& address) = 0;
};

// Creates page objects of the server: a new object per call, released when its holder lets go.
class CoWFWebBrowser {
 public:
  // On the server the client component is attached to (or the running server when not given).
  // Raises EAutomationError when the object cannot be created.
  static std::unique_ptr<IWFWebBrowser> Create(const TWFApplicationClient* attachedTo = nullptr);
  static std::unique_ptr<IWFWebBrowser> Create(const QDBusConnection& connection, const QString& server);
};

}  // namespace jov::client
