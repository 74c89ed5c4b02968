#pragma once

#include <QStringList>
#include <memory>

#include "shared/framework/JOVMessages.h"

namespace jov::test {

// Records each numbered message as "<number> <text>" and answers every question with `answer`.
class RecordingMessages : public IJOVMessageHandler {
 public:
  void ShowMessage(TJOVMessageKind, int number, const QString& text, const QString&, int, bool,
                   bool&) override {
    shown << QString::number(number) + ' ' + text;
  }
  TJOVAskResult AskQuestion(int number, const QString& text, const QString&, TJOVAskKind, int, bool, bool,
                            bool&) override {
    asked << QString::number(number) + ' ' + text;
    return answer;
  }
  QStringList shown;
  QStringList asked;
  TJOVAskResult answer = TJOVAskResult::No;
};

// Installs a recording handler for as long as it lives.
class ScopedRecordingMessages {
 public:
  ScopedRecordingMessages() : messages(std::make_shared<RecordingMessages>()), scope_(messages) {}
  std::shared_ptr<RecordingMessages> messages;
  RecordingMessages* operator->() const { return messages.get(); }

 private:
  ScopedMessageHandler scope_;
};

}  // namespace jov::test
