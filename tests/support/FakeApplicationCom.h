#pragma once

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <functional>

#include "desktop/workflow/QuillonClient.h"
#include "desktop/workflow/WorkflowManager.h"

namespace jov::test {

// The desktop's client component without a server: records each call as "Method(arg,arg)" and
// answers from `answers` (the reply's values by method name). `keptMessage` is handed out once
// by GetLastException, as the server does; `failOn` makes that method keep it.
class FakeApplicationCom : public client::TWFApplicationClient {
 public:
  FakeApplicationCom() : client::TWFApplicationClient(QDBusConnection(QString())) {}

  void Connect() override { connected = true; }
  void Disconnect() override { connected = false; }

  QStringList calls;
  QHash<QString, QVariantList> answers{{QStringLiteral("SaveDataToFile"), {true}}};
  QString keptMessage;
  QHash<QString, QString> failOn;  // method -> message the server keeps when it is called
  bool connected = false;
  // Runs inside a call, as the server's events do.
  std::function<void(const QString& method)> duringCall;

 protected:
  QVariantList Call(const QString& method, const QVariantList& args) override {
    if (method == QLatin1String("GetLastException")) {
      const QString message = keptMessage;
      keptMessage.clear();
      return {!message.isEmpty(), message};
    }
    QStringList texts;
    for (const QVariant& a : args) texts << a.toString();
    calls << method + '(' + texts.join(',') + ')';
    if (failOn.contains(method)) keptMessage = failOn.value(method);
    if (duringCall) duringCall(method);
    return answers.value(method);
  }
};

// The workflow manager on a fake client: its update check reaches no update server, it is recorded
// as "preserve=<0|1> manual=<0|1>" and answers updaterStarted.
class FakeClientWorkflowManager : public TWorkflowManager {
 public:
  explicit FakeClientWorkflowManager(std::unique_ptr<client::TWFApplicationClient> com)
      : TWorkflowManager(QStringLiteral("BVPloverk"), std::move(com)) {}
  bool CheckForWorkflowUpdate(bool PreserveSettings, bool Manual) override {
    updateChecks << QStringLiteral("preserve=%1 manual=%2").arg(PreserveSettings).arg(Manual);
    return updaterStarted;
  }
  QStringList updateChecks;
  bool updaterStarted = false;
};

// A connected workflow manager of "BVPloverk" on a fake client, installed as the singleton for as
// long as this lives.
class FakeServerManager {
 public:
  FakeServerManager() {
    auto fake = std::make_unique<FakeApplicationCom>();
    com = fake.get();
    auto m = std::make_unique<FakeClientWorkflowManager>(std::move(fake));
    m->Connect();
    manager = m.get();
    scope_ = std::make_unique<ScopedWorkflowManager>(std::move(m));
  }
  FakeApplicationCom* com = nullptr;
  FakeClientWorkflowManager* manager = nullptr;

 private:
  std::unique_ptr<ScopedWorkflowManager> scope_;
};

}  // namespace jov::test
