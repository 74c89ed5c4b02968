#include "server/com/WFWebBrowser.h"

#include <QPointer>
#include "platform/debuglog/DebugLog.h"

#include "server/com/NoDisplay.h"
#include "server/com/PageAddresses.h"
#include "server/com/TrayForm.h"
#include "server/com/WFApplicationCom.h"
#include "server/contract/QuillonContract.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/Programs.h"
#include "wfwebbrowseradaptor.h"

namespace jov {
namespace {

const QString kExpanded = QStringLiteral("EXPANDED");

TBrumkorDllTalk& Engine() { return TBrumkorDllTalk::GetInstance(); }

// The project file id at the start of an engine address: the text before its first blank.
QString ProjectOf(const QString& address) {
  const qsizetype blank = address.indexOf(u' ');
  return blank < 0 ? QString() : address.left(blank);
}

}  // namespace

TWFWebBrowser::TWFWebBrowser() {
  new IWFWebBrowserAdaptor(this);  // owned by this object
}

TWFWebBrowser::~TWFWebBrowser() = default;

void TWFWebBrowser::Initialize(TAutomationServer& server, const QString& path) {
  server_ = &server;
  path_ = path;
}

void TWFWebBrowser::LogException(const QString& MethodName, const QString& message) {
  OutputDebugString(QStringLiteral("Exception in TWFWebBrowser.%1. \"%2\"").arg(MethodName, message));
}

TWFApplicationCom& TWFWebBrowser::App() const {
  TWFApplicationCom* app = nullptr;
  if (server_ != nullptr) {
    automation::ObjectTable& objects = server_->Objects();
    const QString creator = objects.CreatorOf(path_);
    app = qobject_cast<TWFApplicationCom*>(
        objects.Find(objects.ActivePathFor(quillon::kApplicationProgId, creator)));
  } else {
    app = TMainForm::ApplicationCom();
  }
  if (app == nullptr) throw Exception(QStringLiteral("The server has no application object."));
  return *app;
}

QString TWFWebBrowser::Caller() const { return calledFromDBus() ? message().service() : QString(); }

bool TWFWebBrowser::Admitted(const QString& name, const QString& caller) {
  // A page's view is the only caller its object serves: another program could otherwise click,
  // attach and delete in a project it never opened.
  if (!calledFromDBus() || server_ == nullptr || caller == server_->Objects().CreatorOf(path_)) return true;
  LogException(name,
               QStringLiteral("Call from %1 refused: the object belongs to another client.").arg(caller));
  sendErrorReply(QDBusError::AccessDenied, QStringLiteral("This page object belongs to another client."));
  return false;
}

void TWFWebBrowser::Run(const char* method, const std::function<void()>& body) {
  const QString name = QString::fromLatin1(method);
  const QString caller = Caller();
  if (!Admitted(name, caller)) return;
  MessageRoute::Road late;
  try {
    late = App().LateMessageRoad(caller);
  } catch (const Exception&) {
    // No application object: the body fails alike and says so.
  }
  const CallMessages messages(std::move(late));
  try {
    // A call may show a message box, whose event loop lets clients release objects, this one too.
    const automation::NestedWait call;
    const automation::ServingCall serving(caller);
    body();
    // A message nobody could see (no display) goes to the client, as a failure of its own calls.
    if (!messages.Last().isEmpty()) App().KeepMessage(caller, messages.Last());
  } catch (const Exception& e) {
    LogException(name, e.Message());
  } catch (const std::exception& e) {
    LogException(name, QString::fromUtf8(e.what()));
  }
}

void TWFWebBrowser::StatusClick(TWFApplicationCom& app, const QString& address, const QString& Parameter1,
                                const QString& Parameter2) {
  const QString project = ProjectOf(address);
  // Only a project of the page's own application object: another's pages would never hear of it.
  app.RequireOpening(project);
  // The page shows its own click already; other programs on the project show it too. The engine may
  // have taken the click before it failed: they hear of it then as well.
  int result = -1;
  try {
    result = Engine().BrowserClick(address + QLatin1Char(' ') + Parameter1.trimmed(), Parameter2.trimmed());
  } catch (const std::exception&) {
    app.StateChanged(project, TStateChanges::Refresh::Others);
    throw;
  }
  if (result == 0) app.StateChanged(project, TStateChanges::Refresh::Others);
}

void TWFWebBrowser::OnClickStatusCheckbox(const QString& address, const QString& Parameter1,
                                          const QString& Parameter2) {
  RunChange("OnClickStatusCheckbox",
            [&](TWFApplicationCom& app) { StatusClick(app, address, Parameter1, Parameter2); });
}

void TWFWebBrowser::OnClickStatusRadioButton(const QString& address, const QString& Parameter1,
                                             const QString& Parameter2) {
  RunChange("OnClickStatusRadioButton",
            [&](TWFApplicationCom& app) { StatusClick(app, address, Parameter1, Parameter2); });
}

void TWFWebBrowser::OnClickCommand(const QString& address) {
  const QString caller = Caller();
  if (!Admitted(QStringLiteral("OnClickCommand"), caller)) return;
  later_.AnswerAfter(ClickCommand(address, TWFApplicationCom::NewCallEvents(caller)));
}

QCoro::Task<> TWFWebBrowser::ClickCommand(QString address, CallEvents call) {
  const QPointer<TWFWebBrowser> self(this);
  try {
    const pageaddress::TKeyList keys(address);
    const QString browserId = keys.Value(QString::fromLatin1("BId"));
    const QString projectId = keys.Value(QString::fromLatin1("PId"));
    const QString program = keys.Value(QString::fromLatin1("Prog"));
    const bool ok = co_await App().OkToExecuteCommand(browserId, program, projectId, call);
    if (!self) co_return;  // released meanwhile: nobody to act for
    if (ok)
      co_await App().ExecuteCommand(program, projectId, keys.Value(QString::fromLatin1("NId")),
                                    keys.Value(QString::fromLatin1("Cmd")),
                                    keys.Value(QString::fromLatin1("Param")), call);
  } catch (const Exception& e) {
    LogException(QString::fromLatin1("OnClickCommand"), e.Message());
  } catch (const std::exception& e) {
    LogException(QString::fromLatin1("OnClickCommand"), QString::fromUtf8(e.what()));
  }
}

void TWFWebBrowser::OnClickLink(const QString& address) {
  Run("OnClickLink", [&] {
    const QStringList fields = pageaddress::LinkFields(address);
    // Only web and mail addresses are opened; ShellOpenUrl refuses every other scheme.
    ShellOpenUrl(fields.size() > 3 ? fields[3] : QString());
  });
}

void TWFWebBrowser::RunChange(const char* method, const std::function<void(TWFApplicationCom&)>& body) {
  QCoro::Task<> refresh = TWFApplicationCom::NoEvents();
  const QString caller = Caller();
  later_.Begin();
  Run(method, [&] {
    TWFApplicationCom& app = App();
    app.CollectChanges([&] { body(app); }, TWFApplicationCom::NewCallEvents(caller), refresh);
  });
  later_.AnswerAfter(std::move(refresh));
}

void TWFWebBrowser::OnChangeNotes(const QString& address, const QString& data) {
  RunChange("OnChangeNotes", [&](TWFApplicationCom& app) {
    app.RequireOpening(ProjectOf(address));
    // The engine may have taken the text before it failed: the page is refreshed whatever it answers.
    app.StateChanged(ProjectOf(address));
    Engine().BrowserClick(address, data);
  });
}

bool TWFWebBrowser::OnAddFile(const QString& address) {
  const QString caller = Caller();
  if (!Admitted(QStringLiteral("OnAddFile"), caller)) return false;
  return AnswerWhenMade(*this, AddFileCall(address, TWFApplicationCom::NewCallEvents(caller)));
}

QCoro::Task<bool> TWFWebBrowser::AddFileCall(QString address, CallEvents call) {
  const QPointer<TWFWebBrowser> self(this);
  const QString name = QString::fromLatin1("OnAddFile");
  bool result = false;
  QCoro::Task<> refresh = TWFApplicationCom::NoEvents();
  try {
    const pageaddress::TKeyList keys(address);
    const QString projectId = keys.Value(QString::fromLatin1("PId"));
    TWFApplicationCom::TAddedFile added;
    // Only a project the object holds is asked for; the answer then finds it again by id.
    if (App().Projects().FindById(projectId) != nullptr)
      added = co_await App().DoAddFile(keys.Value(QString::fromLatin1("BId")), projectId, call);
    if (!self) co_return false;
    const CallMessages messages(App().LateMessageRoad(call->Caller()));
    const automation::NestedWait nested;  // a message box may let clients release this object
    const automation::ServingCall serving(call->Caller());
    TWFApplicationCom& app = App();
    app.CollectChanges(
        [&] { result = app.AddFile(added, projectId, keys.Value(QString::fromLatin1("NId"))); }, call,
        refresh);
    if (!messages.Last().isEmpty()) App().KeepMessage(call->Caller(), messages.Last());
  } catch (const Exception& e) {
    LogException(name, e.Message());
  } catch (const std::exception& e) {
    LogException(name, QString::fromUtf8(e.what()));
  }
  co_await refresh;
  co_return result;
}

bool TWFWebBrowser::OnShowFile(const QString& address) {
  bool result = false;
  Run("OnShowFile", [&] {
    const pageaddress::TKeyList keys(address);
    result = App().OpenExternalDocument(keys.Value(QStringLiteral("PId")), keys.Value(QStringLiteral("FId")));
  });
  return result;
}

void TWFWebBrowser::OnExpandNode(const QString& address, bool expanded) {
  Run("OnExpandNode", [&] {
    const qsizetype at = address.indexOf(kExpanded);  // the upper-case word only
    if (at < 0) return;
    App().RequireOpening(ProjectOf(address));
    const qsizetype end = at + kExpanded.size();
    Engine().BrowserClick(address.left(end), address.mid(end).trimmed() + QLatin1Char(' ') +
                                                 (expanded ? QLatin1Char('1') : QLatin1Char('0')));
  });
}

bool TWFWebBrowser::OnDeleteFile(const QString& address) {
  bool result = false;
  RunChange("OnDeleteFile", [&](TWFApplicationCom& app) {
    const pageaddress::TKeyList keys(address);
    result = app.DeleteLinkedFile(keys.Value(QStringLiteral("PId")), keys.Value(QStringLiteral("NId")),
                                  keys.Value(QStringLiteral("FId")));
  });
  return later_.Answer(result);
}

}  // namespace jov
