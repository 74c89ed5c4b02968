#include "server/com/WFApplicationCom.h"

#include <cxxabi.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <memory>
#include <typeinfo>

#include "platform/debuglog/DebugLog.h"
#include "server/com/ServerVersions.h"
#include "server/com/TrayForm.h"
#include "server/contract/QuillonContract.h"
#include "wfapplicationcomadaptor.h"

namespace jov {
namespace {

QString DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
}

}  // namespace

TWFApplicationCom::TWFApplicationCom() {
  new IWFApplicationComAdaptor(this);  // owned by this object
  queueTimer_.setInterval(kQueuePollMs);
  connect(&queueTimer_, &QTimer::timeout, this, &TWFApplicationCom::PollQueue);
}

TWFApplicationCom::~TWFApplicationCom() {
  if (server_) server_->Objects().RevokeActive(quillon::kApplicationProgId, path_);
  TMainForm::ClearApplicationCom(this);
}

void TWFApplicationCom::Initialize(TAutomationServer& server, const QString& path) {
  server_ = &server;
  path_ = path;
  // A weak registration: the running object does not stay alive for it.
  server.Objects().RegisterActive(quillon::kApplicationProgId, path);
  TMainForm::SetApplicationCom(this);
}

QString TWFApplicationCom::Caller() const { return calledFromDBus() ? message().service() : QString(); }

void TWFApplicationCom::Frame(const QString& label, const QString& startText,
                              const std::function<void()>& body, const std::function<QString()>& endText) {
  // The caller is taken before the body: nested calls may dispatch other clients' calls.
  const QString caller = Caller();
  OutputDebugString(label + QStringLiteral(" start ") + startText);
  QString failure;
  QString className;
  try {
    body();
  } catch (const TQuietReturn&) {
    return;  // nothing made and nothing failed: no end line
  } catch (const Exception& e) {
    className = QString::fromLatin1(e.ClassName());
    failure = e.Message();
  } catch (const std::exception& e) {
    className = DemangledName(typeid(e));
    failure = QString::fromUtf8(e.what());
  }
  if (!className.isEmpty()) {
    OutputDebugString(QStringLiteral("Exception:%1,\"%2\"").arg(className, failure));
    // A failure without a text would read as success to the client.
    kept_.insert(caller, failure.isEmpty() ? className : failure);
  }
  OutputDebugString(label + QStringLiteral(" end ") + (endText ? endText() : QString()));
}

void TWFApplicationCom::UnframedOrError(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    if (!calledFromDBus()) throw;
    sendErrorReply(quillon::kErrorUnexpected, e.Message());
  } catch (const std::exception& e) {
    if (!calledFromDBus()) throw;
    sendErrorReply(quillon::kErrorUnexpected, QString::fromUtf8(e.what()));
  }
}

uint TWFApplicationCom::Advise(const QDBusObjectPath& sinkPath) {
  if (!server_) return 0;
  const QString client = Caller();
  const uint cookie = server_->Objects().Advise(path_, client, sinkPath.path());
  server_->WatchClient(client);
  return cookie;
}

void TWFApplicationCom::Unadvise(uint cookie) {
  if (server_ && !server_->Objects().Unadvise(path_, Caller(), cookie) && calledFromDBus())
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No connection with cookie %1.").arg(cookie));
}

QList<TWFApplicationCom::SinkReply> TWFApplicationCom::CallSinks(
    const QString& event, const QVariantList& args, const std::function<bool(const SinkReply&)>& stop) {
  QList<SinkReply> replies;
  if (!server_) return replies;
  TAutomationServer* server = server_;
  const QString path = path_;
  const auto sinks = server->Objects().Sinks(path);
  for (const auto& sink : sinks) {
    // The object, and the sink list with it, may have changed during the previous call.
    const auto current = server->Objects().Sinks(path);
    const bool stillAdvised =
        std::any_of(current.begin(), current.end(), [&](const auto& s) { return s.cookie == sink.cookie; });
    if (!stillAdvised) continue;
    QDBusMessage call =
        QDBusMessage::createMethodCall(sink.client, sink.sinkPath, quillon::kEventsInterface, event);
    call.setArguments(args);
    const QDBusMessage reply = automation::CallBlocking(server->Connection(), call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      OutputDebugString(
          QStringLiteral(" %1 Sink %2 failed: %3").arg(event, sink.client, reply.errorMessage()));
      // A client that left is dropped at once, so that no later event tries it again.
      const auto owner = server->Connection().interface()->isServiceRegistered(sink.client);
      if (owner.isValid() && !owner.value()) {
        server->Objects().DropClient(sink.client);
        continue;
      }
      throw automation::EAutomationError(reply.errorName(), reply.errorMessage());
    }
    SinkReply r{sink.client, reply.arguments()};
    replies.append(r);
    if (stop && stop(r)) break;
  }
  return replies;
}

QString TWFApplicationCom::GetAssemblyVersion() {
  QString result;
  Frame(
      QStringLiteral("GetAssemblyVersion"), {}, [&] { result = EngineVersionText(); },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::GetServerVersion() {
  QString result;
  Frame(
      QStringLiteral("GetServerVersion"), {}, [&] { result = ServerVersionText(); },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

bool TWFApplicationCom::GetLastException(QString& ErrorMsg) {
  ErrorMsg = kept_.take(Caller());
  return !ErrorMsg.isEmpty();
}

}  // namespace jov
