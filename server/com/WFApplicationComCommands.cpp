// Events to the advised sinks, page commands and the queue of commands waiting for their program.
#include <QDBusConnectionInterface>
#include <QPointer>

#include "platform/debuglog/DebugLog.h"
#include "server/apps/JovApplications.h"
#include "server/com/NoDisplay.h"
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

QCoro::Task<> TWFApplicationCom::DoExecuteCommand(QString Application, QString ProjectFileId, QString NodeId,
                                                  QString Command, QString Parameters, CallEvents call) {
  const QString label = QString::fromLatin1("DoExecuteCommand");
  StartLine(label,
            QString::fromLatin1("Application:%1, ProjectFileId:%2, NodeId:%3, Command:%4, Parameters:%5")
                .arg(Application, ProjectFileId, NodeId, Command, Parameters));
  bool handled = false;
  QVariantList args{Application, ProjectFileId, NodeId, Command, Parameters, handled};
  co_await CallSinks(std::move(call), kOnExecuteCommand, std::move(args), [&](const SinkReply& reply) {
    handled = reply.values.value(0).toBool();
    StepLine(label, QString::fromLatin1("Handled:") + BoolText(handled));
    return handled;
  });
  EndLine(label, QString::fromLatin1("Handled:") + BoolText(handled));
}

QCoro::Task<> TWFApplicationCom::DoRefresh(QString ProjectFileId, CallEvents call) {
  // A page knows its project by the id as it was given out; a client may name it in another case.
  return RefreshOpenings(WithOtherOpenings(openings_.Spelling(ProjectFileId)),
                         call ? std::move(call) : NewCallEvents(QString()));
}

QStringList TWFApplicationCom::WithOtherOpenings(const QString& ProjectFileId) const {
  QStringList ids{ProjectFileId};
  if (const TProjectFile* record = projects_.FindById(ProjectFileId))
    for (const QString& id : record->Ids())
      if (id.compare(ProjectFileId, Qt::CaseInsensitive) != 0) ids.append(id);
  return ids;
}

QCoro::Task<> TWFApplicationCom::RefreshOpenings(QStringList ids, CallEvents call) {
  if (ids.isEmpty()) co_return;
  const QString label = QString::fromLatin1("DoRefresh");
  QList<QVariantList> args;
  for (const QString& id : ids) {
    StartLine(label, QString::fromLatin1("ProjectFileId:") + id);
    args.append(QVariantList{id});
  }
  // One change is one event: every opening's refresh goes out at once and they share one wait.
  QList<QList<SinkReply>> replies;
  try {
    replies = co_await CallAllSinks(std::move(call), kOnRefresh, args);
  } catch (const std::exception& e) {
    // The change itself stands; a refresh that could not be sent is no failure of the call.
    OutputDebugString(QString::fromLatin1(" Refresh of %1 failed: %2")
                          .arg(ids.join(QLatin1Char(',')), QString::fromUtf8(e.what())));
    co_return;
  }
  for (const QList<SinkReply>& answered : replies) {
    for (qsizetype i = 0; i < answered.size(); ++i) StepLine(label, {});
    EndLine(label, {});
  }
}

QCoro::Task<bool> TWFApplicationCom::DoIsApplicationRunning(QString Application, CallEvents call) {
  const QString label = QString::fromLatin1("DoIsApplicationRunning");
  StartLine(label, QString::fromLatin1("Application:") + Application);
  bool running = false;
  QVariantList args{Application, running};
  co_await CallSinks(std::move(call), kOnIsApplicationRunning, args, [&](const SinkReply& reply) {
    running = reply.values.value(0).toBool();
    StepLine(label, QString::fromLatin1("Result:") + BoolText(running));
    return running;
  });
  EndLine(label, QString::fromLatin1("Result:") + BoolText(running));
  co_return running;
}

QCoro::Task<QString> TWFApplicationCom::DoRequestingUserDataFilename(QString ProjectFileId, CallEvents call) {
  // Every sink is asked and the last name given counts: a program that does not show the project
  // answers empty, which must not take the name off its page.
  QString result;
  QVariantList args{ProjectFileId};
  const QList<SinkReply> replies =
      co_await CallAllSinks(std::move(call), kOnRequestingUserDataFilename, args);
  for (const SinkReply& reply : replies) {
    const QString name = reply.values.value(0).toString();
    if (!name.isEmpty()) result = name;
  }
  co_return result;
}

QCoro::Task<bool> TWFApplicationCom::OkToExecuteCommand(QString BrowserId, QString ProgramName,
                                                        QString ProjectFileId, CallEvents call) {
  const QString label = QString::fromLatin1("OkToExecuteCommand");
  StartLine(label, QString::fromLatin1("BrowserId:%1, ProgramName:%2, ProjectFileId:%3")
                       .arg(BrowserId, ProgramName, ProjectFileId));
  bool ok = true;
  QVariantList args{BrowserId, ProgramName, ProjectFileId, ok};
  co_await CallSinks(std::move(call), kOnOkToExecuteCommand, args, [&](const SinkReply& reply) {
    ok = reply.values.value(0).toBool();
    StepLine(label, QString::fromLatin1("Result:") + BoolText(ok));
    return !ok;
  });
  EndLine(label, QString::fromLatin1("Result:") + BoolText(ok));
  co_return ok;
}

QCoro::Task<TWFApplicationCom::TAddedFile> TWFApplicationCom::DoAddFile(QString BrowserId, QString ProjectId,
                                                                        CallEvents call) {
  TAddedFile added;
  QVariantList args{BrowserId, ProjectId, added.handled};
  co_await CallSinks(std::move(call), kOnAddFile, args, [&](const SinkReply& reply) {
    added.handled = reply.values.value(0).toBool();
    added.fileName = reply.values.value(1).toString();
    added.description = reply.values.value(2).toString();
    added.asLink = reply.values.value(3).toBool();
    added.fileAdded = reply.values.value(4).toBool();
    return added.handled;
  });
  co_return added;
}

QCoro::Task<> TWFApplicationCom::ExecuteCommand(QString Application, QString ProjectFileId, QString NodeId,
                                                QString Command, QString Parameters, CallEvents call) {
  if (!call) call = NewCallEvents(QString());
  const QString label = QString::fromLatin1("ExecuteCommand");
  StartLine(label, CommandText(Application, ProjectFileId, NodeId, Command, Parameters));
  const QPointer<TWFApplicationCom> self(this);
  const bool running = Application.isEmpty() || co_await DoIsApplicationRunning(Application, call);
  if (!self) co_return;
  if (running) {
    StepLine(label, QString::fromLatin1("ExecuteCommand"));
    co_await DoExecuteCommand(Application, ProjectFileId, NodeId, Command, Parameters, call);
  } else {
    // Shown where the call's messages go: the road is taken again after the wait.
    const CallMessages messages(LateMessageRoad(call->Caller()));
    if (StartApplication(Application, QString())) {
      StepLine(label, QString::fromLatin1("AddCommandInQueue"));
      AddCommandInQueue(Application, ProjectFileId, NodeId, Command, Parameters);
    } else {
      // The user clicked: a command dropped without a word would look like a dead page.
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNoProgramForCommand,
                            msg::NoProgramForCommand(Application));
    }
    if (!messages.Last().isEmpty()) KeepMessage(call->Caller(), messages.Last());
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

QCoro::Task<bool> TWFApplicationCom::ApplicationIdle(bool Done) {
  // A pass makes outgoing calls, during which the timer may fire again: passes never overlap.
  if (queue_.IsEmpty() || inQueuePass_) co_return Done;
  inQueuePass_ = true;
  const QPointer<TWFApplicationCom> self(this);
  struct Reset {
    QPointer<TWFApplicationCom> self;
    ~Reset() {
      if (self) self->inQueuePass_ = false;
    }
  } reset{self};

  // No client waits for a pass: every sink gets the set wait.
  const CallEvents call = NewCallEvents(QString());
  QStringList notRunning;
  // Commands are found again by number after each call: the queue may change meanwhile.
  for (const TCommandQueue::Waiting& waiting : queue_.Snapshot()) {
    if (notRunning.contains(waiting.application, Qt::CaseInsensitive)) continue;
    const bool running = co_await DoIsApplicationRunning(waiting.application, call);
    if (!self) co_return Done;
    if (running) {
      const std::unique_ptr<TCommandObj> command = queue_.Take(waiting.serial);
      if (command) {
        const TCommandObj taken = *command;
        co_await DoExecuteCommand(taken.Application, taken.ProjectFileId, taken.NodeId, taken.Command,
                                  taken.Parameters, call);
      }
      break;
    }
    notRunning.append(waiting.application);
  }
  if (!self) co_return Done;
  co_return Done&& queue_.IsEmpty();
}

void TWFApplicationCom::PollQueue() {
  if (inQueuePass_) return;
  RunQueuePass();
}

QCoro::Task<> TWFApplicationCom::RunQueuePass() {
  const QPointer<TWFApplicationCom> self(this);
  try {
    co_await ApplicationIdle(true);
    if (!self) co_return;
    lastQueueFailure_.clear();
  } catch (const Exception& e) {
    if (!self) co_return;
    // The same failure again and again is shown once, not on every pass.
    const QString text = e.Message();
    OutputDebugString(
        QString::fromLatin1("Exception:%1,\"%2\"").arg(QString::fromLatin1(e.ClassName()), text));
    if (text != lastQueueFailure_) {
      lastQueueFailure_ = text;
      inQueuePass_ = true;  // no pass while the message is shown
      if (showMessage_) {
        const automation::NestedWait modal;  // this object may be released meanwhile
        showMessage_(text);
      }
      if (self) inQueuePass_ = false;
    }
  }
  if (self && queue_.IsEmpty()) queueTimer_.stop();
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
  return Answer(result);
}

}  // namespace jov
