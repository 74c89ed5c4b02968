#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/framework/JOVMessages.h"

namespace jov::test {

// The one message handler of the tests. Records each message in `shown` and each question in
// `asked` as "<number> <text>", and everything it was given in `calls`, in order. A question
// takes the next of `answers`, then `answer`. `whileShown` runs inside each message (a dialog's
// own event loop); with `failure` set, the handler raises Exception(failure) after recording.
class RecordingMessages : public IJOVMessageHandler {
 public:
  struct Call {
    std::optional<TJOVMessageKind> kind;  // set for messages, empty for questions
    int number = 0;
    QString text, details;
    int extra = 0;
    std::optional<TJOVAskKind> askKind;
    int x = 0;
    bool y = false;
    bool allowDontAsk = true;
  };

  void ShowMessage(TJOVMessageKind kind, int number, const QString& text, const QString& details, int extra,
                   bool allowDontAsk, bool&) override {
    calls.push_back({kind, number, text, details, extra, std::nullopt, 0, false, allowDontAsk});
    shown << QString::number(number) + ' ' + text;
    if (whileShown) whileShown();
    if (!failure.isEmpty()) throw Exception(failure);
  }
  // A notice is a message that takes no keys: recorded as one, and in `noticed` too.
  void ShowNotice(TJOVMessageKind kind, int number, const QString& text) override {
    noticed << QString::number(number) + ' ' + text;
    bool dontAsk = false;
    ShowMessage(kind, number, text, QString(), 0, false, dontAsk);
  }
  TJOVAskResult AskQuestion(int number, const QString& text, const QString& details, TJOVAskKind askKind,
                            int x, bool y, bool allowDontAsk, bool&) override {
    calls.push_back({std::nullopt, number, text, details, 0, askKind, x, y, allowDontAsk});
    asked << QString::number(number) + ' ' + text;
    if (!failure.isEmpty()) throw Exception(failure);
    if (answers.empty()) return answer;
    const TJOVAskResult next = answers.front();
    answers.pop_front();
    return next;
  }
  // The numbers of the messages, then of the questions.
  QStringList Numbers() const {
    QStringList numbers;
    for (const QString& line : shown + asked) numbers << line.section(u' ', 0, 0);
    return numbers;
  }

  // The numbers of what is in shown and in asked now.
  std::vector<int> ShownNumbers() const { return Numbers(shown); }
  std::vector<int> AskedNumbers() const { return Numbers(asked); }

  std::vector<Call> calls;
  QStringList shown;
  QStringList noticed;
  QStringList asked;
  TJOVAskResult answer = TJOVAskResult::No;
  std::deque<TJOVAskResult> answers;
  std::function<void()> whileShown;
  QString failure;

 private:
  static std::vector<int> Numbers(const QStringList& lines) {
    std::vector<int> numbers;
    for (const QString& line : lines) numbers.push_back(line.section(' ', 0, 0).toInt());
    return numbers;
  }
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
