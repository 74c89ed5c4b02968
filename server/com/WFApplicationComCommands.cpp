// Events to the advised sinks, page commands and the queue of commands waiting for their program.
#include <QDBusConnectionInterface>

#include "platform/debuglog/DebugLog.h"
#include "server/apps/JovApplications.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"

namespace jov {
namespace {

const QString kOnExecuteCommand = QStringLiteral("OnExecuteCommand");
const QString kOnRefresh = QStringLiteral("OnRefresh");
const QString kOnIsApplicationRunning = QStringLiteral("OnIsApplicationRunning");
const QString kOnRequestingUserDataFilename = QStringLiteral("OnRequestingUserDataFilename");
const QString kOnOkToExecuteCommand = QStringLiteral("OnOkToExecuteCommand");
const QString kOnAddFile = QStringLiteral("OnAddFile");

void StartLine(const QString& label, const QString& text) {
  OutputDebugString(label + QStringLiteral(" start ") + text);
}
void EndLine(const QString& label, const QString& text) {
  OutputDebugString(label + QStringLiteral(" end ") + text);
}

QString CommandText(const QString& application, const QString& projectFileId, const QString& nodeId,
                    const QString& command, const QString& parameters) {
  return QStringLiteral("Application:%1, FileName:%2, NodeId:%3, Command:%4, Parameters:%5")
      .arg(application, projectFileId, nodeId, command, parameters);
}

}  // namespace

void TWFApplicationCom::StepLine(const QString& label, const QString& text) {
  OutputDebugString(QLatin1Char(' ') + label + QLatin1Char(' ') + text);
}

void TWFApplicationCom::DoExecuteCommand(const QString& Application, const QString& ProjectFileId,
                                         const QString& NodeId, const QString& Command,
                                         const QString& Parameters) {
  const QString label = QStringLiteral("DoExecuteCommand");
  StartLine(label, QStringLiteral("Application:%1, ProjectFileId:%2, NodeId:%3, Command:%4, Parameters:%5")
                       .arg(Application, ProjectFileId, NodeId, Command, Parameters));
  bool handled = false;
  CallSinks(kOnExecuteCommand, {Application, ProjectFileId, NodeId, Command, Parameters, handled},
            [&](const SinkReply& reply) {
              handled = reply.values.value(0).toBool();
              StepLine(label, QStringLiteral("Handled:") + BoolText(handled));
              return handled;
            });
  EndLine(label, QStringLiteral("Handled:") + BoolText(handled));
}

void TWFApplicationCom::DoRefresh(const QString& ProjectFileId) {
  // A page knows its project by the id as it was given out; a client may name it in another case.
  RefreshOpenings(WithOtherOpenings(openings_.Spelling(ProjectFileId)));
}

QStringList TWFApplicationCom::WithOtherOpenings(const QString& ProjectFileId) const {
  QStringList ids{ProjectFileId};
  if (const TProjectFile* record = projects_.FindById(ProjectFileId))
    for (const QString& id : record->Ids())
      if (id.compare(ProjectFileId, Qt::CaseInsensitive) != 0) ids.append(id);
  return ids;
}

void TWFApplicationCom::RefreshOpenings(const QStringList& ids) {
  if (ids.isEmpty()) return;
  const QString label = QStringLiteral("DoRefresh");
  QList<QVariantList> args;
  for (const QString& id : ids) {
    StartLine(label, QStringLiteral("ProjectFileId:") + id);
    args.append(QVariantList{id});
  }
  // One change is one event: every opening's refresh goes out at once and they share one wait.
  const auto replies = CallAllSinks(kOnRefresh, args);
  for (const QList<SinkReply>& answered : replies) {
    for (qsizetype i = 0; i < answered.size(); ++i) StepLine(label, {});
    EndLine(label, {});
  }
}

bool TWFApplicationCom::DoIsApplicationRunning(const QString& Application) {
  const QString label = QStringLiteral("DoIsApplicationRunning");
  StartLine(label, QStringLiteral("Application:") + Application);
  bool running = false;
  CallSinks(kOnIsApplicationRunning, {Application, running}, [&](const SinkReply& reply) {
    running = reply.values.value(0).toBool();
    StepLine(label, QStringLiteral("Result:") + BoolText(running));
    return running;
  });
  EndLine(label, QStringLiteral("Result:") + BoolText(running));
  return running;
}

QString TWFApplicationCom::DoRequestingUserDataFilename(const QString& ProjectFileId) {
  // Every sink is asked and the last name given counts: a program that does not show the project
  // answers empty, which must not take the name off its page.
  QString result;
  for (const SinkReply& reply : CallAllSinks(kOnRequestingUserDataFilename, {ProjectFileId})) {
    const QString name = reply.values.value(0).toString();
    if (!name.isEmpty()) result = name;
  }
  return result;
}

bool TWFApplicationCom::OkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                                           const QString& ProjectFileId) {
  const QString label = QStringLiteral("OkToExecuteCommand");
  StartLine(label, QStringLiteral("BrowserId:%1, ProgramName:%2, ProjectFileId:%3")
                       .arg(BrowserId, ProgramName, ProjectFileId));
  bool ok = true;
  CallSinks(kOnOkToExecuteCommand, {BrowserId, ProgramName, ProjectFileId, ok}, [&](const SinkReply& reply) {
    ok = reply.values.value(0).toBool();
    StepLine(label, QStringLiteral("Result:") + BoolText(ok));
    return !ok;
  });
  EndLine(label, QStringLiteral("Result:") + BoolText(ok));
  return ok;
}

bool TWFApplicationCom::DoAddFile(const QString& BrowserId, const QString& ProjectId, QString& FileName,
                                  QString& FileDescription, bool& AsLink, bool& FileAdded) {
  // Every out value starts defined, so that no sink at all reads as "nothing added".
  bool handled = false;
  FileName.clear();
  FileDescription.clear();
  AsLink = false;
  FileAdded = false;
  CallSinks(kOnAddFile, {BrowserId, ProjectId, handled}, [&](const SinkReply& reply) {
    handled = reply.values.value(0).toBool();
    FileName = reply.values.value(1).toString();
    FileDescription = reply.values.value(2).toString();
    AsLink = reply.values.value(3).toBool();
    FileAdded = reply.values.value(4).toBool();
    return handled;
  });
  return handled;
}

void TWFApplicationCom::ExecuteCommand(const QString& Application, const QString& ProjectFileId,
                                       const QString& NodeId, const QString& Command,
                                       const QString& Parameters) {
  const QString label = QStringLiteral("ExecuteCommand");
  StartLine(label, CommandText(Application, ProjectFileId, NodeId, Command, Parameters));
  if (Application.isEmpty() || DoIsApplicationRunning(Application)) {
    StepLine(label, QStringLiteral("ExecuteCommand"));
    DoExecuteCommand(Application, ProjectFileId, NodeId, Command, Parameters);
  } else if (StartApplication(Application, QString())) {
    StepLine(label, QStringLiteral("AddCommandInQueue"));
    AddCommandInQueue(Application, ProjectFileId, NodeId, Command, Parameters);
  } else {
    // The user clicked: a command dropped without a word would look like a dead page.
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNoProgramForCommand,
                          msg::NoProgramForCommand(Application));
  }
  EndLine(label, {});
}

void TWFApplicationCom::AddCommandInQueue(const QString& Application, const QString& ProjectFileId,
                                          const QString& NodeId, const QString& Command,
                                          const QString& Parameters) {
  const QString label = QStringLiteral("AddCommandInQueue");
  StartLine(label, CommandText(Application, ProjectFileId, NodeId, Command, Parameters));
  const bool added =
      queue_.Append(std::make_unique<TCommandObj>(Application, ProjectFileId, NodeId, Command, Parameters));
  StepLine(label, added ? QStringLiteral("Command added") : QStringLiteral("Command not added"));
  EndLine(label, {});
  if (!queueTimer_.isActive()) queueTimer_.start();
}

void TWFApplicationCom::ApplicationIdle(bool& Done) {
  // A pass makes outgoing calls, during which the timer may fire again: passes never nest.
  if (queue_.IsEmpty() || inQueuePass_) return;
  inQueuePass_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inQueuePass_};

  QStringList notRunning;
  // Commands are found again by number after each call: the queue may change meanwhile.
  for (const TCommandQueue::Waiting& waiting : queue_.Snapshot()) {
    if (notRunning.contains(waiting.application, Qt::CaseInsensitive)) continue;
    if (DoIsApplicationRunning(waiting.application)) {
      if (std::unique_ptr<TCommandObj> command = queue_.Take(waiting.serial))
        DoExecuteCommand(command->Application, command->ProjectFileId, command->NodeId, command->Command,
                         command->Parameters);
      break;
    }
    notRunning.append(waiting.application);
  }
  Done = Done && queue_.IsEmpty();
}

void TWFApplicationCom::PollQueue() {
  if (inQueuePass_) return;
  bool done = true;
  try {
    // No client waits for a pass: every sink gets the set wait.
    const automation::ServingCall serving{QString()};
    ApplicationIdle(done);
    lastQueueFailure_.clear();
  } catch (const Exception& e) {
    // The same failure again and again is shown once, not on every pass.
    const QString text = e.Message();
    OutputDebugString(QStringLiteral("Exception:%1,\"%2\"").arg(QString::fromLatin1(e.ClassName()), text));
    if (text != lastQueueFailure_) {
      lastQueueFailure_ = text;
      inQueuePass_ = true;  // no pass while the message is shown
      if (showMessage_) {
        const automation::NestedWait modal;  // this object may be released meanwhile
        showMessage_(text);
      }
      inQueuePass_ = false;
    }
  }
  if (queue_.IsEmpty()) queueTimer_.stop();
}

int TWFApplicationCom::BrowserClick(const QString& address, const QString& data) {
  // A refused click keeps the engine's reason and must not read as "changed" (0).
  int result = -1;
  Frame(
      QStringLiteral("BrowserClick"), QStringLiteral("Address:%1, Data:%2").arg(address, data),
      [&] {
        // The address begins with the project file id and a blank.
        const int blank = address.indexOf(QLatin1Char(' '));
        const QString projectFileId = blank < 0 ? QString() : address.left(blank);
        // Another object's project is not this caller's to change, and its pages would never hear of it.
        if (blank >= 0) RequireOpening(projectFileId);
        result = TBrumkorDllTalk::GetInstance().BrowserClick(address, data);
        if (result == 0) StateChanged(projectFileId);
      },
      [&] { return QStringLiteral("Result:%1").arg(result); });
  return result;
}

}  // namespace jov
