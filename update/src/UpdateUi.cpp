/*
 * Keeps the process-wide current IUpdateUi in a function-local static pointer that starts at a
 * message-box implementation; ScopedUpdateUi swaps it and restores the previous one, so nested
 * scopes must end in reverse order.
 */
#include "update/src/UpdateUi.h"

#include <QApplication>
#include <QMessageBox>

namespace jov {
namespace {

class WidgetUpdateUi : public IUpdateUi {
 public:
  void ShowPlainMessage(const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  }
};

IUpdateUi*& Current() {
  static WidgetUpdateUi widgets;
  static IUpdateUi* current = &widgets;
  return current;
}

}  // namespace

IUpdateUi& UpdateUi() { return *Current(); }

ScopedUpdateUi::ScopedUpdateUi(IUpdateUi& ui) : previous_(Current()) { Current() = &ui; }

ScopedUpdateUi::~ScopedUpdateUi() { Current() = previous_; }

}  // namespace jov
