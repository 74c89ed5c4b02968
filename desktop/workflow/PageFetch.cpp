/*
 * Chains two asynchronous bus calls. GetHtmlFile's answer is kept in file_. GetLastException then
 * decides between Fetched and Failed. The second call is held back, polling every kRetryMs, while
 * any blocking bus call of the program is still waiting. Every ending emits one signal and is
 * followed by deleteLater.
 */
#include "desktop/workflow/PageFetch.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include "platform/automation/Bus.h"

namespace jov {

PageFetch::PageFetch(client::TWFApplicationClient& client, const QString& ProjectId, const QString& BrowserId,
                     QObject* parent)
    : QObject(parent), client_(&client) {
  auto* watcher = new QDBusPendingCallWatcher(client.GetHtmlFileLater(ProjectId, BrowserId), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    // The watcher is still inside its finished signal here, so it is deleted from the event loop
    // instead of at once.
    done->deleteLater();
    Answered(*done);
  });
}

void PageFetch::Answered(const QDBusPendingCall& answer) {
  const QDBusMessage reply = answer.reply();
  if (reply.type() == QDBusMessage::ErrorMessage) return Fail(reply.errorMessage());
  // A reply without arguments gives an empty text, the same as a server that made no page.
  file_ = reply.arguments().value(0).toString();
  AskKeptMessage();
}

void PageFetch::AskKeptMessage() {
  // Asked inside another call's wait, the server would hand this fetch the message that call kept.
  if (automation::OutgoingCallDepth() > 0) {
    // With kRetryMs at 20, a blocking call that waits 100 ms delays the question by about five
    // retries.
    QTimer::singleShot(kRetryMs, this, &PageFetch::AskKeptMessage);
    return;
  }
  // client_ is a QPointer, so a client deleted while this fetch waited reads as null here.
  if (client_ == nullptr) return Fail(QStringLiteral("PageFetch: the server's client has gone"));
  try {
    auto* watcher = new QDBusPendingCallWatcher(client_->GetLastExceptionLater(), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
      done->deleteLater();
      Checked(*done);
    });
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  }
}

void PageFetch::Checked(const QDBusPendingCall& answer) {
  const QDBusMessage reply = answer.reply();
  if (reply.type() == QDBusMessage::ErrorMessage) return Fail(reply.errorMessage());
  // The first value says whether the server kept an exception. If it did, its message, the second
  // value, becomes the failure.
  if (reply.arguments().value(0).toBool()) return Fail(reply.arguments().value(1).toString());
  emit Fetched(file_);
  deleteLater();
}

void PageFetch::Fail(const QString& message) {
  emit Failed(message);
  deleteLater();
}

}  // namespace jov
