#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QString>

#include "shared/framework/JOVMessages.h"

class QCheckBox;
class QLabel;

namespace jov {

enum class TJOVDialogType : uint8_t { Error, Warning, Information, Confirmation };

// The modal message dialog: the type's icon, the text as plain text, the buttons of the button
// set and, when asked for, a "Don't ask me again." box. Its caption is the type's title, a blank
// and the message number. exec() returns the QDialogButtonBox::StandardButton chosen; the close
// box and Escape give Cancel whatever the buttons.
class TJOVMessageDialog : public QDialog {
  Q_OBJECT

 public:
  TJOVMessageDialog(int number, const QString& text, TJOVDialogType type, TJOVAskKind buttons,
                    bool allowDontAsk, QWidget* parent = nullptr);

  // The text as shown.
  QString Text() const;
  QDialogButtonBox* Buttons() const { return buttons_; }
  // nullptr unless the dialog offers it.
  QCheckBox* DontAskBox() const { return dontAsk_; }

  static QString Title(TJOVDialogType type);
  // The caption of a standard button, from the program's texts.
  static QString ButtonText(QDialogButtonBox::StandardButton button);

 public slots:
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitCaption();

  QLabel* text_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QCheckBox* dontAsk_ = nullptr;
};

// The handler of both programs: every message and question as a TJOVMessageDialog.
class TJOVMessagesDefault : public IJOVMessageHandler {
 public:
  void ShowMessage(TJOVMessageKind kind, int number, const QString& text, const QString& details, int extra,
                   bool allowDontAsk, bool& dontAsk) override;
  TJOVAskResult AskQuestion(int number, const QString& text, const QString& details, TJOVAskKind askKind,
                            int x, bool y, bool allowDontAsk, bool& dontAsk) override;
  // A box without modality that the window the user types in owns, shown without taking the
  // keyboard; it replaces an earlier notice still open.
  void ShowNotice(TJOVMessageKind kind, int number, const QString& text) override;

  // Shows the dialog and returns the answer. With allowDontAsk a stored answer is returned
  // without a dialog, and a ticked box stores the answer given.
  static TJOVAskResult AskMsg(int number, const QString& text, const QString& details, TJOVDialogType type,
                              TJOVAskKind buttons, bool allowDontAsk);
  // The answer for a dialog's result; raises for a result that is none of the buttons.
  static TJOVAskResult MapModalResult(int result);

 private:
  QPointer<TJOVMessageDialog> notice_;
};

}  // namespace jov
