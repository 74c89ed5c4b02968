#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include "server/com/AutomationServer.h"

namespace jov {

// The page's external object: the page's script calls reach the engine and the server's
// commands through it. It never fails towards the page.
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

 private:
  TAutomationServer* server_ = nullptr;
  QString path_;
};

}  // namespace jov
