#include "shared/framework/JOVMessagesDefault.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Exception.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

QDialogButtonBox::StandardButtons ButtonsFor(TJOVAskKind kind) {
  switch (kind) {
    case TJOVAskKind::YesNo:
      return QDialogButtonBox::Yes | QDialogButtonBox::No;
    case TJOVAskKind::YesNoCancel:
      return QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
    case TJOVAskKind::OkCancel:
      return QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
    case TJOVAskKind::Ok:
      break;
  }
  return QDialogButtonBox::Ok;
}

QStyle::StandardPixmap IconFor(TJOVDialogType type) {
  switch (type) {
    case TJOVDialogType::Error:
      return QStyle::SP_MessageBoxCritical;
    case TJOVDialogType::Warning:
      return QStyle::SP_MessageBoxWarning;
    case TJOVDialogType::Information:
      return QStyle::SP_MessageBoxInformation;
    case TJOVDialogType::Confirmation:
      break;
  }
  return QStyle::SP_MessageBoxQuestion;
}

TJOVDialogType TypeFor(TJOVMessageKind kind) {
  switch (kind) {
    case TJOVMessageKind::Error:
      return TJOVDialogType::Error;
    case TJOVMessageKind::Warning:
      return TJOVDialogType::Warning;
    case TJOVMessageKind::Information:
      break;
  }
  return TJOVDialogType::Information;
}

// Deletes the dialog unless its owner already has.
struct DialogGuard {
  QPointer<TJOVMessageDialog> pointer;
  ~DialogGuard() { delete pointer.data(); }
};

}  // namespace

TJOVMessageDialog::TJOVMessageDialog(int number, const QString& text, TJOVDialogType type,
                                     TJOVAskKind buttons, bool allowDontAsk, QWidget* parent)
    : QDialog(parent) {
  // Number 0 is an error that has no number of its own (an exception's text).
  setWindowTitle(number == 0 ? Title(type) : Title(type) + QLatin1Char(' ') + QString::number(number));
  setModal(true);

  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(IconFor(type), nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);

  // Texts carry file names and other outside input: never interpret them as markup.
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text_->setText(shown);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(text_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);

  if (allowDontAsk) {
    dontAsk_ = new QCheckBox(ResStr("SDontAskMeAgain", "Don't ask me again."), this);
    dontAsk_->setChecked(false);
    layout->addWidget(dontAsk_);
  }

  buttons_ = new QDialogButtonBox(ButtonsFor(buttons), this);
  for (QAbstractButton* button : buttons_->buttons())
    button->setText(ButtonText(buttons_->standardButton(button)));
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::clicked, this,
          [this](QAbstractButton* button) { done(buttons_->standardButton(button)); });
  if (auto* first = qobject_cast<QPushButton*>(buttons_->button(QDialogButtonBox::Yes)
                                                   ? buttons_->button(QDialogButtonBox::Yes)
                                                   : buttons_->button(QDialogButtonBox::Ok)))
    first->setDefault(true);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FitCaption();
}

// A short text made a box narrower than its caption, which the title bar then cut off.
void TJOVMessageDialog::FitCaption() {
  if (text_ == nullptr) return;
  QFont titleFont = font();
  titleFont.setBold(true);
  const QString shown =
      QGuiApplication::applicationDisplayName().isEmpty()
          ? windowTitle()
          : windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
  // Room for the title bar's icon and buttons; never wider than a readable line.
  const int wanted = std::min(QFontMetrics(titleFont).horizontalAdvance(shown) + 120, 640);
  const int besideText = sizeHint().width() - text_->sizeHint().width();
  text_->setMinimumWidth(std::max(0, wanted - besideText));
}

void TJOVMessageDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowTitleChange) FitCaption();
}

QString TJOVMessageDialog::Text() const { return text_->text(); }

QString TJOVMessageDialog::ButtonText(QDialogButtonBox::StandardButton button) {
  switch (button) {
    case QDialogButtonBox::Yes:
      return ResStr("SMsgDlgYes", "&Yes");
    case QDialogButtonBox::No:
      return ResStr("SMsgDlgNo", "&No");
    case QDialogButtonBox::Cancel:
      return ResStr("SMsgDlgCancel", "Cancel");
    default:
      break;
  }
  return ResStr("SMsgDlgOK", "OK");
}

QString TJOVMessageDialog::Title(TJOVDialogType type) {
  switch (type) {
    case TJOVDialogType::Error:
      return ResStr("SMsgDlgError", "Error");
    case TJOVDialogType::Warning:
      return ResStr("SMsgDlgWarning", "Warning");
    case TJOVDialogType::Information:
      return ResStr("SMsgDlgInformation", "Information");
    case TJOVDialogType::Confirmation:
      break;
  }
  return ResStr("SMsgDlgConfirm", "Confirm");
}

void TJOVMessageDialog::reject() { done(QDialogButtonBox::Cancel); }

void TJOVMessagesDefault::ShowMessage(TJOVMessageKind kind, int number, const QString& text,
                                      const QString& details, int /*extra*/, bool allowDontAsk,
                                      bool& /*dontAsk*/) {
  AskMsg(number, text, details, TypeFor(kind), TJOVAskKind::Ok, allowDontAsk);
}

void TJOVMessagesDefault::ShowNotice(TJOVMessageKind kind, int number, const QString& text) {
  if (notice_) notice_->close();
  // Owned by the window the user works in: a modal one would otherwise block the box.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  notice_ = new TJOVMessageDialog(number, text, TypeFor(kind), TJOVAskKind::Ok, false, owner);
  notice_->setModal(false);
  notice_->setAttribute(Qt::WA_DeleteOnClose);
  notice_->setAttribute(Qt::WA_ShowWithoutActivating);
  // The keys stay with the window the user types in; the box is closed with the mouse.
  notice_->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  QWidget* typing = QApplication::activeWindow();
  notice_->show();
  // A window system that activates every new window anyway gives the keyboard back.
  if (typing != nullptr) typing->activateWindow();
}

TJOVAskResult TJOVMessagesDefault::AskQuestion(int number, const QString& text, const QString& details,
                                               TJOVAskKind askKind, int /*x*/, bool /*y*/, bool allowDontAsk,
                                               bool& /*dontAsk*/) {
  return AskMsg(number, text, details, TJOVDialogType::Confirmation, askKind, allowDontAsk);
}

TJOVAskResult TJOVMessagesDefault::AskMsg(int number, const QString& text, const QString& details,
                                          TJOVDialogType type, TJOVAskKind buttons, bool allowDontAsk) {
  if (allowDontAsk && TJOVMessages::HasDontAgainValue(number)) return TJOVMessages::GetDontAgainValue(number);
  QString dialogText = text;
  if (!details.isEmpty()) dialogText += QLatin1String("\r\n\r\n") + details;

  // Centred on the active window, its owner. The owner may be destroyed while the dialog's
  // message loop runs, taking the dialog with it, hence the guarded pointer.
  const DialogGuard dialog{
      new TJOVMessageDialog(number, dialogText, type, buttons, allowDontAsk, QApplication::activeWindow())};
  const int result = dialog.pointer->exec();
  const bool ticked = dialog.pointer && allowDontAsk && dialog.pointer->DontAskBox()->isChecked();
  // A dialog whose event loop the program's end stopped before any button was chosen is cancelled.
  const TJOVAskResult answer =
      result == QDialogButtonBox::NoButton ? TJOVAskResult::Cancel : MapModalResult(result);
  if (ticked) TJOVMessages::SetDontAgainValue(number, dialogText, answer);
  return answer;
}

TJOVAskResult TJOVMessagesDefault::MapModalResult(int result) {
  switch (result) {
    case QDialogButtonBox::Ok:
      return TJOVAskResult::Ok;
    case QDialogButtonBox::Cancel:
      return TJOVAskResult::Cancel;
    case QDialogButtonBox::Yes:
      return TJOVAskResult::Yes;
    case QDialogButtonBox::No:
      return TJOVAskResult::No;
    default:
      break;
  }
  throw Exception(QStringLiteral("Unexpected result in TJOVMessagesDefault.AskMsg (%1)").arg(result));
}

}  // namespace jov
