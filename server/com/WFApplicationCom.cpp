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

void TWFApplicationCom::NotImplemented(const char* method) {
  throw Exception(QStringLiteral("%1 is not available in this version of the server.").arg(method));
}

void TWFApplicationCom::Frame(const QString& label, const QString& startText,
                              const std::function<void()>& body, const std::function<QString()>& endText) {
  // The caller is taken before the body: nested calls may dispatch other clients' calls.
  const QString caller = Caller();
  OutputDebugString(label + QStringLiteral(" start ") + startText);
  QString failure;
  QString className;
  try {
    body();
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

// The methods below are served by later parts of the server; until then they answer through
// the frame, so a client sees a kept message rather than a broken call.

void TWFApplicationCom::SetCurrentYear(const QString& projectFileId, const QString& year) {
  Frame(QStringLiteral("SetCurrentYear"),
        QStringLiteral("projectfileid:%1, year:%2").arg(projectFileId, year),
        [&] { NotImplemented("SetCurrentYear"); }, {});
}

QString TWFApplicationCom::GetListOfYears(const QString& projectFileId) {
  QString result;
  Frame(
      QStringLiteral("GetListOfYears"), QStringLiteral("projectFileId:%1").arg(projectFileId),
      [&] { NotImplemented("GetListOfYears"); }, [&] { return QStringLiteral("Result:") + result; });
  return result;
}

bool TWFApplicationCom::DeleteYear(const QString& projectFileId, const QString& year) {
  bool result = false;
  Frame(
      QStringLiteral("DeleteYear"), QStringLiteral("projectFileId:%1, year:%2").arg(projectFileId, year),
      [&] { NotImplemented("DeleteYear"); },
      [&] { return QStringLiteral("Result: %1.").arg(BoolText(result)); });
  return result;
}

void TWFApplicationCom::SetUsedFile(const QString& projectFileId, const QString& usedFile,
                                    const QString& typeOfFile) {
  Frame(
      QStringLiteral("SetUsedFile"),
      QStringLiteral("projectFileId:%1, usedFile:%2, typeOfFile:%3").arg(projectFileId, usedFile, typeOfFile),
      [&] { NotImplemented("SetUsedFile"); }, {});
}

QString TWFApplicationCom::GetUsedFile(const QString& projectFileId, const QString& typeOfFile) {
  QString result;
  Frame(
      QStringLiteral("GetUsedFile"),
      QStringLiteral("projectFileId:%1, typeOfFile:%2").arg(projectFileId, typeOfFile),
      [&] { NotImplemented("GetUsedFile"); }, [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::GetXml(const QString& projectFileId, const QString& tempPath,
                                  const QString& BrowserId) {
  QString result;
  Frame(
      QStringLiteral("GetXml"),
      QStringLiteral("projectFileId:%1, tempPath:%2, BrowserId:%3").arg(projectFileId, tempPath, BrowserId),
      [&] { NotImplemented("GetXml"); }, [] { return QStringLiteral("Result: A lot of xml"); });
  return result;
}

#define JOV_GETTER(Method)                                                                     \
  QString TWFApplicationCom::Method(const QString& projectFileId) {                            \
    QString result;                                                                            \
    Frame(                                                                                     \
        QStringLiteral(#Method), QStringLiteral("projectFileId:%1").arg(projectFileId),        \
        [&] { NotImplemented(#Method); }, [&] { return QStringLiteral("Result:") + result; }); \
    return result;                                                                             \
  }
JOV_GETTER(GetUserSignature)
JOV_GETTER(GetUserDataFileName)
#undef JOV_GETTER

void TWFApplicationCom::ChangeCustomerData(const QString& projectFileId) {
  Frame(QStringLiteral("ChangeCustomerData"), QStringLiteral("projectFileId:%1").arg(projectFileId),
        [&] { NotImplemented("ChangeCustomerData"); }, {});
}

void TWFApplicationCom::SetCustomerName(const QString& projectFileId, const QString& customerName) {
  Frame(QStringLiteral("SetCustomerName"),
        QStringLiteral("projectFileId:%1, customerName:%2").arg(projectFileId, customerName),
        [&] { NotImplemented("SetCustomerName"); }, {});
}

void TWFApplicationCom::SetCustomerSSN(const QString& projectFileId, const QString& customerSSN) {
  Frame(QStringLiteral("SetCustomerSSN"),
        QStringLiteral("projectFileId:%1, customerSSN:%2").arg(projectFileId, customerSSN),
        [&] { NotImplemented("SetCustomerSSN"); }, {});
}

void TWFApplicationCom::SetCustomerClientId(const QString& projectFileId, const QString& customerClientId) {
  Frame(QStringLiteral("SetCustomerClientId"),
        QStringLiteral("projectFileId:%1, customerClientId:%2").arg(projectFileId, customerClientId),
        [&] { NotImplemented("SetCustomerClientId"); }, {});
}

QString TWFApplicationCom::GetHtmlFile(const QString& projectFileId, const QString& BrowserId,
                                       bool forPrintOut) {
  QString result;
  Q_UNUSED(projectFileId);
  Q_UNUSED(BrowserId);
  Q_UNUSED(forPrintOut);
  UnframedOrError([&] { NotImplemented("GetHtmlFile"); });
  return result;
}

void TWFApplicationCom::SetNodeCommandParam(const QString& projectFileId, const QString& NodeId,
                                            const QString& Parameter) {
  Frame(QStringLiteral("SetNodeCommandParam"),
        QStringLiteral("ProjectFileId:%1, NodeId:%2, Parameter:%3").arg(projectFileId, NodeId, Parameter),
        [&] { NotImplemented("SetNodeCommandParam"); }, {});
}

QString TWFApplicationCom::LoadTemplate(const QString& templateFileName) {
  QString result;
  Frame(
      QStringLiteral("LoadTemplate"), QStringLiteral("TemplateFileName:%1").arg(templateFileName),
      [&] { NotImplemented("LoadTemplate"); }, [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::SaveTemplate(const QString& XmlFilename, const QString& OldTemplateFileName,
                                        bool SaveAs, bool IsMaster) {
  QString result;
  Frame(
      QStringLiteral("SaveTemplate"),
      QStringLiteral("XmlFilename:%1,OldTemplateFileName:%2, SaveAs:%3, IsMaster:%4")
          .arg(XmlFilename, OldTemplateFileName, BoolText(SaveAs), BoolText(IsMaster)),
      [&] { NotImplemented("SaveTemplate"); }, [&] { return QStringLiteral("Result:") + result; });
  return result;
}

void TWFApplicationCom::ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear) {
  Frame(QStringLiteral("ReplaceCurrentYear"),
        QStringLiteral("projectFileId:%1, replaceWithYear:%2").arg(projectFileId, replaceWithYear),
        [&] { NotImplemented("ReplaceCurrentYear"); }, {});
}

QString TWFApplicationCom::SetNodeLinkedFile(const QString& projectFileId, const QString& NodeId,
                                             const QString& fileNameAndPath, const QString& description,
                                             bool embedded) {
  QString result;
  Q_UNUSED(description);
  Q_UNUSED(embedded);
  Frame(QStringLiteral("SetNodeLinkedFile"),
        QStringLiteral("projectFileId:%1, nodeId:%2, fileNameAndPath:%3")
            .arg(projectFileId, NodeId, fileNameAndPath),
        [&] { NotImplemented("SetNodeLinkedFile"); }, {});
  return result;
}

void TWFApplicationCom::DeleteNodeLinkedFile(const QString& projectFileId, const QString& NodeId,
                                             const QString& fileId) {
  Frame(QStringLiteral("DeleteNodeLinkedFile"),
        QStringLiteral("projectFileId:%1, nodeId:%2, fileId:%3").arg(projectFileId, NodeId, fileId),
        [&] { NotImplemented("DeleteNodeLinkedFile"); }, {});
}

void TWFApplicationCom::SetExternalDocumentsSnapshot(const QString& projectFileId,
                                                     const QString& docFileName) {
  Q_UNUSED(projectFileId);
  Q_UNUSED(docFileName);
  UnframedOrError([&] { NotImplemented("SetExternalDocumentsSnapshot"); });
}

QString TWFApplicationCom::GetExternalDocumentsSnapshot(const QString& projectFileId) {
  QString result;
  Q_UNUSED(projectFileId);
  UnframedOrError([&] { NotImplemented("GetExternalDocumentsSnapshot"); });
  return result;
}

QString TWFApplicationCom::GetHtmlFileEx(const QString& projectFileId, const QString& BrowserId,
                                         bool forPrintOut, int printSettings) {
  QString result;
  Q_UNUSED(forPrintOut);
  Q_UNUSED(printSettings);
  Frame(
      QStringLiteral("GetHtmlFile"),
      QStringLiteral("projectFileId:%1, browserId:%2").arg(projectFileId, BrowserId),
      [&] { NotImplemented("GetHtmlFileEx"); }, [&] { return QStringLiteral("Result:") + result; });
  return result;
}

}  // namespace jov
