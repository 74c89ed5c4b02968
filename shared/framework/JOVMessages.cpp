/*
 * Sends every message, question and notice to one replaceable handler kept in a function-local
 * static, creating the dialog handler on first use when none is installed. The "don't ask again"
 * helpers keep their answers in the program settings, so they need TJOVSettings::Init to have run,
 * or TJOVSettings::GetInstance throws. A stored value counts as an answer only when it lies in the
 * range of the four answers.
 */
#include "shared/framework/JOVMessages.h"

#include "platform/Exception.h"
#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/JOVSettings.h"

namespace jov {
namespace {

const QString kDontAgainSection = QStringLiteral("DontAgain");

std::shared_ptr<IJOVMessageHandler>& CurrentHandler() {
  static std::shared_ptr<IJOVMessageHandler> handler;
  return handler;
}

int ReadDontAgain(int number) {
  return TJOVSettings::GetInstance().ReadInteger(kDontAgainSection, QString::number(number), -1);
}

// Values 0 to 3 are the four TJOVAskResult values; the -1 read for a missing entry falls outside,
// so "nothing stored" stays distinct from a stored 0 (Yes).
bool IsAnswer(int value) { return value >= 0 && value <= 3; }

}  // namespace

void TJOVMessages::ShowMsg(TJOVMessageKind kind, int number, const QString& text, const QString& details,
                           int extra) {
  // These calls never offer the box (allowDontAsk is false), so whatever the handler sets here is
  // not read.
  bool dontAsk = false;
  // The copy keeps the handler alive should the dialog's message loop replace it.
  const std::shared_ptr<IJOVMessageHandler> handler = GetHandler();
  handler->ShowMessage(kind, number, text, details, extra, false, dontAsk);
}

TJOVAskResult TJOVMessages::AskMsg(int number, const QString& text, TJOVAskKind askKind,
                                   const QString& details, int x, bool y) {
  bool dontAsk = false;
  const std::shared_ptr<IJOVMessageHandler> handler = GetHandler();
  return handler->AskQuestion(number, text, details, askKind, x, y, false, dontAsk);
}

void TJOVMessages::ShowNoticeMsg(TJOVMessageKind kind, int number, const QString& text) {
  const std::shared_ptr<IJOVMessageHandler> handler = GetHandler();
  handler->ShowNotice(kind, number, text);
}

std::shared_ptr<IJOVMessageHandler> TJOVMessages::GetHandler() {
  std::shared_ptr<IJOVMessageHandler>& handler = CurrentHandler();
  // An empty slot, at start or after SetHandler(nullptr), gets a fresh dialog handler, so callers
  // never receive nullptr.
  if (!handler) handler = std::make_shared<TJOVMessagesDefault>();
  return handler;
}

std::shared_ptr<IJOVMessageHandler> TJOVMessages::SetHandler(std::shared_ptr<IJOVMessageHandler> handler) {
  // Returning the old handler lets ScopedMessageHandler put it back when it ends.
  return std::exchange(CurrentHandler(), std::move(handler));
}

bool TJOVMessages::HasDontAgainValue(int number) { return IsAnswer(ReadDontAgain(number)); }

TJOVAskResult TJOVMessages::GetDontAgainValue(int number) {
  const int value = ReadDontAgain(number);
  if (!IsAnswer(value)) throw Exception(QStringLiteral("TJOVMessages.GetDontAgainValue"));
  return static_cast<TJOVAskResult>(value);
}

void TJOVMessages::SetDontAgainValue(int number, const QString& text, TJOVAskResult answer) {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  settings.WriteInteger(kDontAgainSection, QString::number(number), static_cast<int>(answer));
  settings.WriteString(kDontAgainSection, QStringLiteral("s") + QString::number(number), text);
}

}  // namespace jov
