/*
 * Stands in for dialogs on a server that has no display. Messages are logged and routed to the
 * running call, questions are answered without asking, and template naming fails the call.
 */
#include "server/com/NoDisplay.h"

#include <QGuiApplication>

#include "platform/Exception.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

bool HasDisplay() {
  // A program built on QCoreApplication alone has no windows at all.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != u"offscreen" && platform != u"minimal";
}

CallMessages::CallMessages(MessageRoute::Road late)
    : route_([this](const QString& text) { last_ = text; }, std::move(late)) {}

void CallMessages::Show(const QString& text) {
  OutputDebugString(QStringLiteral("Message not shown (no display): ") + text);
  MessageRoute::Deliver(text);
}

void NoDisplayMessageHandler::ShowMessage(TJOVMessageKind, int, const QString& text, const QString&, int,
                                          bool, bool&) {
  CallMessages::Show(text);
}

TJOVAskResult NoDisplayMessageHandler::AskQuestion(int, const QString& text, const QString&,
                                                   TJOVAskKind askKind, int, bool, bool, bool&) {
  // YesNo gives No, Ok gives Ok, and every other kind gives Cancel.
  const TJOVAskResult answer = askKind == TJOVAskKind::YesNo ? TJOVAskResult::No
                               : askKind == TJOVAskKind::Ok  ? TJOVAskResult::Ok
                                                             : TJOVAskResult::Cancel;
  OutputDebugString(QStringLiteral("Question not asked (no display), answered %1: %2")
                        .arg(answer == TJOVAskResult::No   ? QStringLiteral("No")
                             : answer == TJOVAskResult::Ok ? QStringLiteral("Ok")
                                                           : QStringLiteral("Cancel"),
                             text));
  return answer;
}

std::unique_ptr<ITemplateNameView> NoDisplayTemplateSaveUi::CreateNameView() {
  // Raised, so the call that wanted the dialog fails with this text.
  throw Exception(ResStr("SNoDisplayForTemplateName",
                         "The template's name cannot be asked for: the server has no display to show "
                         "the dialog on."));
}

void NoDisplayTemplateSaveUi::ShowPlainMessage(const QString& text) { CallMessages::Show(text); }

}  // namespace jov
