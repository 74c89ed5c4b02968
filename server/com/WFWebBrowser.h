#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

#include "server/com/AutomationServer.h"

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
  // Runs a method's body: a call from another client than the creator is refused with an error
  // reply; every failure of the body is logged and swallowed.
  void Run(const char* method, const std::function<void()>& body);
  // Run for a body that changes projects: what it reports with StateChanged refreshes their
  // openings once, when it ends, whether or not it fails afterwards.
  void RunChange(const char* method, const std::function<void(TWFApplicationCom&)>& body);
  // The application object of the client that created this object, else the oldest live one;
  // raises when there is none.
  TWFApplicationCom& App() const;
  // The status click of a check box or radio button, as a change of the application object's.
  static void StatusClick(TWFApplicationCom& app, const QString& address, const QString& Parameter1,
                          const QString& Parameter2);

  TAutomationServer* server_ = nullptr;
  QString path_;
};

}  // namespace jov
