#pragma once

#include <QDBusPendingCall>
#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/workflow/QuillonClient.h"

namespace jov {

// A project's page fetched without a wait on the window's thread, as a refresh fetches it: the
// server's answer arrives as a signal. Emits Fetched or Failed once, from the event loop, then goes
// (deleteLater). The server's kept message is asked for as a checked call asks for it, once no call
// of the program waits: that call's own check takes what its call kept, and this one what the fetch
// kept.
class PageFetch : public QObject {
  Q_OBJECT
 public:
  // Sends the call; raises EAutomationError when there is no server to send it to.
  PageFetch(client::TWFApplicationClient& client, const QString& ProjectId, const QString& BrowserId,
            QObject* parent = nullptr);

  static constexpr int kRetryMs = 20;

 signals:
  // The page's file as the server named it (it may be empty: the server made no page).
  void Fetched(const QString& file);
  // The server's kept message, or why the call failed.
  void Failed(const QString& message);

 private:
  void Answered(const QDBusPendingCall& answer);
  void AskKeptMessage();
  void Checked(const QDBusPendingCall& answer);
  void Fail(const QString& message);

  QPointer<client::TWFApplicationClient> client_;
  QString file_;
};

}  // namespace jov
