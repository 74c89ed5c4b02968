#pragma once

#include <QString>
#include <memory>

#include "server/storage/TemplateSaver.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageRoute.h"

namespace jov {

// True when the program's windows reach a screen: not on Qt's offscreen or minimal platform, as
// when the bus starts the server on a machine without a desktop.
bool HasDisplay();

// Gathers the messages shown while one client's call runs on a server without a display, so that
// the call keeps them for its client instead of showing them to nobody. Calls nest; the innermost
// gathers. A message of an action the call started that arrives after it answered goes to late.
class CallMessages {
 public:
  explicit CallMessages(MessageRoute::Road late);
  CallMessages(const CallMessages&) = delete;
  CallMessages& operator=(const CallMessages&) = delete;

  // The last message shown during this call; empty when none.
  const QString& Last() const { return last_; }
  // Writes the message to the debug log and hands it to the innermost running call, or to the road
  // of the call whose action shows it late; without either it stays in the log.
  static void Show(const QString& text);

 private:
  QString last_;
  MessageRoute route_;
};

// Numbered messages and questions without a display: a message is gathered for the running call,
// a question takes its safe answer (No, or Cancel where it is offered).
class NoDisplayMessageHandler : public IJOVMessageHandler {
 public:
  void ShowMessage(TJOVMessageKind kind, int number, const QString& text, const QString& details, int extra,
                   bool allowDontAsk, bool& dontAsk) override;
  TJOVAskResult AskQuestion(int number, const QString& text, const QString& details, TJOVAskKind askKind,
                            int x, bool y, bool allowDontAsk, bool& dontAsk) override;
};

// Template saving without a display: the naming dialog fails the call with a message.
class NoDisplayTemplateSaveUi : public ITemplateSaveUi {
 public:
  std::unique_ptr<ITemplateNameView> CreateNameView() override;
  void ShowPlainMessage(const QString& text) override;
};

}  // namespace jov
