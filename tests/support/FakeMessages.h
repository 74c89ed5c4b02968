#pragma once

#include <QStringList>
#include <functional>

#include "shared/framework/JOVMessages.h"

namespace jov::test {

// Records numbered messages and questions as "number text" and answers every question with
// answer (or, when set, with what answerFor says for its number).
class FakeMessages : public IJOVMessageHandler {
 public:
  void ShowMessage(TJOVMessageKind, int number, const QString& text, const QString&, int, bool,
                   bool&) override {
    shown << QString::number(number) + " " + text;
  }
  TJOVAskResult AskQuestion(int number, const QString& text, const QString&, TJOVAskKind, int, bool, bool,
                            bool&) override {
    asked << QString::number(number) + " " + text;
    return answerFor ? answerFor(number) : answer;
  }
  QStringList Numbers() const {
    QStringList numbers;
    for (const QString& line : shown + asked) numbers << line.section(u' ', 0, 0);
    return numbers;
  }

  QStringList shown;
  QStringList asked;
  TJOVAskResult answer = TJOVAskResult::Yes;
  std::function<TJOVAskResult(int)> answerFor;
};

}  // namespace jov::test
