/*
 * Builds the about dialog in code. Its three link labels are recoloured on hover through the
 * dialog's event filter, and only the web address reacts to a click. Ctrl+C moves a credits panel
 * into view from above the top edge. A timer then steps the CreditsAnimation and applies each
 * step's colour and text. Execute shows a modal instance with the version after the title.
 */
#include "desktop/forms/AboutForm.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/forms/HtmlBrowser.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

// The y position the credits panel takes when shown.
constexpr int kCreditsTop = 127;
// Milliseconds per animation step; a line lasts 18 steps, about 1.26 s.
constexpr int kCreditsInterval = 70;

// Resource strings with built-in fallbacks; the animation cycles through them.
QStringList CreditsLines() {
  return {ResStr("SAboutCredits1", "Brennvik Workflow Application"),
          ResStr("SAboutCredits2", "Made for the accounting office"), ResStr("SAboutCredits3", "Thank you!")};
}

// Only gives the pointing-hand cursor; colour and event filtering are added for all links in the
// constructor.
QLabel* MakeLink(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);  // owned by the dialog
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace

TAboutDlgForm::TAboutDlgForm(QWidget* parent) : QDialog(parent), credits_(CreditsLines()) {
  setWindowTitle(ResStr("SAboutCaption", "About"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);  // owned by this dialog, as every child below

  // The white palette made here is reused for the credits panel, so both show on white.
  auto* logoPanel = new QFrame(this);
  logoPanel->setAutoFillBackground(true);
  QPalette white = logoPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  logoPanel->setPalette(white);
  auto* logoLayout = new QHBoxLayout(logoPanel);
  DornfeltImage = new QLabel(ResStr("SAboutPublisher", "Tessdal Lexfors"), logoPanel);
  QFont logoFont = DornfeltImage->font();
  // Enlarges the publisher label's font 1.8 times: a 10 pt font becomes 18 pt.
  logoFont.setPointSizeF(logoFont.pointSizeF() * 1.8);
  logoFont.setBold(true);
  DornfeltImage->setFont(logoFont);
  DornfeltImage->setStyleSheet("color: rgb(0, 70, 140);");
  QDABImage = new QLabel(logoPanel);
  QDABImage->hide();
  logoLayout->addWidget(DornfeltImage);
  logoLayout->addWidget(QDABImage);
  logoLayout->addStretch();
  layout->addWidget(logoPanel);

  ApplicationNameLabel = new QLabel(ResStr("SAboutApplicationName", "Brennvik Workflow Application"), this);
  QFont nameFont = ApplicationNameLabel->font();
  nameFont.setBold(true);
  ApplicationNameLabel->setFont(nameFont);
  layout->addWidget(ApplicationNameLabel);

  layout->addWidget(new QLabel(ResStr("SAboutCustomerService", "Customer service"), this));
  layout->addWidget(new QLabel(ResStr("SAboutProgramSupport", "Program questions: 0771-10 20 30"), this));
  ProgSEMailAddressLabel = MakeLink(this, ResStr("SAboutProgEMail", "program@tessdal-lexfors.se"));
  layout->addWidget(ProgSEMailAddressLabel);
  layout->addWidget(new QLabel(ResStr("SAboutTechSupport", "Technical questions: 0771-10 20 40"), this));
  TechSEMailAddressLabel = MakeLink(this, ResStr("SAboutTechEMail", "support@tessdal-lexfors.se"));
  layout->addWidget(TechSEMailAddressLabel);
  WebAddressLabel = MakeLink(this, ResStr("SAboutWebAddress", "www.tessdal-lexfors.se/support"));
  layout->addWidget(WebAddressLabel);
  layout->addWidget(new QLabel(
      ResStr("SAboutNotice", "This program is protected by copyright law and international treaties."),
      this));

  // Link colours contrast with the dialog background: yellow on a blue dialog, blue otherwise.
  // Each label's events pass through this dialog's eventFilter.
  for (QLabel* link : {WebAddressLabel, ProgSEMailAddressLabel, TechSEMailAddressLabel}) {
    SetLinkColor(link, IsBlueDialog() ? QColor(Qt::yellow) : QColor(Qt::blue));
    link->installEventFilter(this);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKButton = new QPushButton(ResStr("SOkButton", "OK"), this);
  OKButton->setDefault(true);
  buttons->addWidget(OKButton);
  layout->addLayout(buttons);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // Lies outside the visible area until Ctrl+C brings it in; not part of the layout for that reason.
  CreditsPanel = new QFrame(this);
  CreditsPanel->setAutoFillBackground(true);
  CreditsPanel->setPalette(white);
  auto* creditsLayout = new QHBoxLayout(CreditsPanel);
  CreditsLabel = new QLabel(credits_.Text(), CreditsPanel);
  CreditsLabel->setAlignment(Qt::AlignCenter);
  creditsLayout->addWidget(CreditsLabel);
  // Parked 200 pixels above the top edge, so nothing shows until Ctrl+C gives it a real geometry.
  CreditsPanel->setGeometry(0, -200, 10, 10);
  CreditsTimer = new QTimer(this);
  CreditsTimer->setInterval(kCreditsInterval);
  connect(CreditsTimer, &QTimer::timeout, this, &TAboutDlgForm::CreditsTimerTimer);
}

TAboutDlgForm::~TAboutDlgForm() = default;

void TAboutDlgForm::Execute(const QString& versionText, QWidget* parent) {
  TAboutDlgForm form(parent);
  // Appends a blank and the version: a version of "5.2" turns "Title" into "Title 5.2".
  form.ApplicationNameLabel->setText(form.ApplicationNameLabel->text() + " " + versionText);
  form.exec();
}

// Only an exactly pure blue window colour counts as the blue dialog.
bool TAboutDlgForm::IsBlueDialog() const { return palette().color(QPalette::Window) == QColor(0, 0, 255); }

void TAboutDlgForm::SetLinkColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

void TAboutDlgForm::WebAddressLabelClick(QLabel* sender) { OpenUrl("http://" + sender->text()); }

void TAboutDlgForm::LinkMouseEnter(QLabel* sender) {
  // Hover darkens the resting colour: yellow becomes (192, 192, 0), and blue becomes (0, 0, 176).
  SetLinkColor(sender, IsBlueDialog() ? QColor(192, 192, 0) : QColor(0, 0, 176));
}

void TAboutDlgForm::LinkMouseLeave(QLabel* sender) {
  SetLinkColor(sender, IsBlueDialog() ? QColor(Qt::yellow) : QColor(Qt::blue));
}

bool TAboutDlgForm::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (label != nullptr) {
    switch (event->type()) {
      case QEvent::Enter:
        LinkMouseEnter(label);
        break;
      case QEvent::Leave:
        LinkMouseLeave(label);
        break;
      case QEvent::MouseButtonRelease:
        // Only the web address opens anything; the mail addresses are there to be read.
        if (label == WebAddressLabel && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          WebAddressLabelClick(label);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutDlgForm::keyPressEvent(QKeyEvent* event) {
  // Only Ctrl alone counts, so Ctrl+Shift+C passes to the dialog. The key is consumed even when it
  // starts nothing.
  if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
    // Pressing again while the animation runs, or with no credits, starts nothing anew.
    if (!credits_.IsEmpty() && !CreditsTimer->isActive()) {
      // Spans the dialog's width at kCreditsTop, with the height its contents ask for. It is
      // raised over the other children and repainted at once, so it shows before the first tick.
      CreditsPanel->setGeometry(0, kCreditsTop, width(), CreditsPanel->sizeHint().height());
      CreditsPanel->raise();
      CreditsPanel->repaint();
      CreditsTimer->start();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutDlgForm::CreditsTimerTimer() {
  const CreditsAnimation::State state = credits_.Tick();
  QPalette p = CreditsLabel->palette();
  p.setColor(QPalette::WindowText, state.color);
  CreditsLabel->setPalette(p);
  CreditsLabel->setText(state.text);
}

}  // namespace jov
