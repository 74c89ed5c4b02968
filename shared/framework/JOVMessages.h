#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace jov {

enum class TJOVMessageKind : uint8_t { Error = 0, Warning = 1, Information = 2 };

// The buttons of a question.
enum class TJOVAskKind : uint8_t { YesNo = 0, YesNoCancel = 1, OkCancel = 2, Ok = 3 };

enum class TJOVAskResult : uint8_t { Yes = 0, No = 1, Ok = 2, Cancel = 3 };

// Shows numbered messages and asks numbered questions. The programs use the dialog handler;
// tests install one that answers without a display.
class IJOVMessageHandler {
 public:
  virtual ~IJOVMessageHandler() = default;
  // extra is handed through for handlers that use it; the dialog ignores it. dontAsk is set by
  // a handler whose user asked not to see the message again.
  virtual void ShowMessage(TJOVMessageKind kind, int number, const QString& text, const QString& details,
                           int extra, bool allowDontAsk, bool& dontAsk) = 0;
  // x and y are handed through like extra.
  virtual TJOVAskResult AskQuestion(int number, const QString& text, const QString& details,
                                    TJOVAskKind askKind, int x, bool y, bool allowDontAsk, bool& dontAsk) = 0;
  // Shows a message and returns at once, leaving the keyboard where the user types. A handler
  // without such a form shows it as ShowMessage does.
  virtual void ShowNotice(TJOVMessageKind kind, int number, const QString& text) {
    bool dontAsk = false;
    ShowMessage(kind, number, text, QString(), 0, false, dontAsk);
  }
};

// The one way every user-facing error, warning, information and question is shown. The number
// appears in the dialog's caption so that a user can quote it. Texts arrive complete (looked up
// and filled in by the caller); the service adds only the details and the number.
class TJOVMessages {
 public:
  static void ShowMsg(TJOVMessageKind kind, int number, const QString& text, const QString& details = {},
                      int extra = 0);
  static TJOVAskResult AskMsg(int number, const QString& text, TJOVAskKind askKind,
                              const QString& details = {}, int x = 0, bool y = false);
  // A message that must not catch the keys the user goes on typing (a check made when the focus
  // leaves a field): shown beside the window without taking the keyboard.
  static void ShowNoticeMsg(TJOVMessageKind kind, int number, const QString& text);

  // The current handler; the dialog handler unless another was installed.
  static std::shared_ptr<IJOVMessageHandler> GetHandler();
  // Installs a handler (nullptr: the dialog handler again) and returns the previous one.
  static std::shared_ptr<IJOVMessageHandler> SetHandler(std::shared_ptr<IJOVMessageHandler> handler);

  // Answers of "Don't ask me again.", kept in the "DontAgain" section of the program settings:
  // the number in decimal holds the answer, "s" and the number the dialog text it was given to.
  static bool HasDontAgainValue(int number);
  // Raises when the stored value is not an answer.
  static TJOVAskResult GetDontAgainValue(int number);
  static void SetDontAgainValue(int number, const QString& text, TJOVAskResult answer);
};

// Installs a handler for as long as it lives (tests).
class ScopedMessageHandler {
 public:
  explicit ScopedMessageHandler(std::shared_ptr<IJOVMessageHandler> handler)
      : previous_(TJOVMessages::SetHandler(std::move(handler))) {}
  ~ScopedMessageHandler() { TJOVMessages::SetHandler(std::move(previous_)); }
  ScopedMessageHandler(const ScopedMessageHandler&) = delete;
  ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

 private:
  std::shared_ptr<IJOVMessageHandler> previous_;
};

}  // namespace jov
