#include "server/com/WFWebBrowser.h"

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

void TWFWebBrowser::Run(const char* method, const std::function<void()>& body) {
  const QString name = QString::fromLatin1(method);
  // A page's view is the only caller its object serves: another program could otherwise click,
  // attach and delete in a project it never opened.
  const QString caller = calledFromDBus() ? message().service() : QString();
  if (calledFromDBus() && server_ != nullptr) {
    if (caller != server_->Objects().CreatorOf(path_)) {
      LogException(name,
                   QStringLiteral("Call from %1 refused: the object belongs to another client.").arg(caller));
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("This page object belongs to another client."));
      return;
    }
  }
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
  Run("OnClickCommand", [&] {
    const pageaddress::TKeyList keys(address);
    const QString browserId = keys.Value(QStringLiteral("BId"));
    const QString projectId = keys.Value(QStringLiteral("PId"));
    const QString program = keys.Value(QStringLiteral("Prog"));
    if (App().OkToExecuteCommand(browserId, program, projectId))
      App().ExecuteCommand(program, projectId, keys.Value(QStringLiteral("NId")),
                           keys.Value(QStringLiteral("Cmd")), keys.Value(QStringLiteral("Param")));
  });
}

void TWFWebBrowser::OnClickLink(const QString& address) {
  Run("OnClickLink", [&] {
    const QStringList fields = pageaddress::LinkFields(address);
    // Only web and mail addresses are opened; ShellOpenUrl refuses every other scheme.
    ShellOpenUrl(fields.size() > 3 ? fields[3] : QString());
  });
}

void TWFWebBrowser::RunChange(const char* method, const std::function<void(TWFApplicationCom&)>& body) {
  Run(method, [&] {
    // The object lives to the end of the call (Run's wait), even when its client releases it.
    TWFApplicationCom& app = App();
    app.CollectChanges([&] { body(app); });
  });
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
  bool result = false;
  RunChange("OnAddFile", [&](TWFApplicationCom& app) {
    const pageaddress::TKeyList keys(address);
    result = app.AddFile(keys.Value(QStringLiteral("BId")), keys.Value(QStringLiteral("PId")),
                         keys.Value(QStringLiteral("NId")));
  });
  return result;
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
  return result;
}

}  // namespace jov
