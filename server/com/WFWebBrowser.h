#pragma once

#include <QCoroTask>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

#include "server/com/AutomationServer.h"
#include "server/com/CallEvents.h"
#include "server/com/DeferredReply.h"

namespace jov {

class TWFApplicationCom;

// The page's external object: the page's script calls reach the engine and the server's
// commands through it. It never fails towards the page: every failure becomes one line in the
// debug output. Only the client that created it may call it.
class TWFWebBrowser : public QObject, public IAutomationObject, protected QDBusContext {
  Q_OBJECT
 public:
  TWFWebBrowser();
  ~TWFWebBrowser() override;

  void Initialize(TAutomationServer& server, const QString& path) override;

  void OnClickStatusCheckbox(const QString& address, const QString& Parameter1, const QString& Parameter2);
  void OnClickCommand(const QString& address);
  void OnClickLink(const QString& address);
  void OnChangeNotes(const QString& address, const QString& data);
  void OnClickStatusRadioButton(const QString& address, const QString& Parameter1, const QString& Parameter2);
  bool OnAddFile(const QString& address);
  bool OnShowFile(const QString& address);
  void OnExpandNode(const QString& address, bool expanded);
  bool OnDeleteFile(const QString& address);

  static void LogException(const QString& MethodName, const QString& message);

 private:
  // The client of the call served now; empty for a call from inside the process.
  QString Caller() const;
  // Only the creator's calls are served: another client's is answered with an error; false then.
  bool Admitted(const QString& name, const QString& caller);
  // Runs a method's body: a call from another client than the creator is refused with an error
  // reply; every failure of the body is logged and swallowed.
  void Run(const char* method, const std::function<void()>& body);
  // Run for a body that changes projects: what it reports with StateChanged refreshes their
  // openings once, when it ends, whether or not it fails afterwards; the call answers after that.
  void RunChange(const char* method, const std::function<void(TWFApplicationCom&)>& body);
  // The calls that ask the sinks on the way: each suspends while they answer, the server serves
  // on, and the objects are found again afterwards.
  QCoro::Task<> ClickCommand(QString address, CallEvents call);
  QCoro::Task<bool> AddFileCall(QString address, CallEvents call);
  // The application object of the client that created this object, else the oldest live one;
  // raises when there is none.
  TWFApplicationCom& App() const;
  // The status click of a check box or radio button, as a change of the application object's.
  static void StatusClick(TWFApplicationCom& app, const QString& address, const QString& Parameter1,
                          const QString& Parameter2);

  TAutomationServer* server_ = nullptr;
  QString path_;
  TLaterReplies later_{*this};
};

}  // namespace jov
