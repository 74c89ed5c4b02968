#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace jov::test {

// Runs Act on the modal dialog of type Form once it is open; Act must close it. Event loops that
// run before the dialog opens (a blocking bus call while it is being set up) are waited out; when
// no such dialog opens within thirty seconds (a loaded machine is slow to open one) the test fails and
// whatever modal window is open is closed, so the test never hangs.
template <class Form>
void WhenShown(std::function<void(Form&)> act) {
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [act = std::move(act), attempt](int triesLeft) {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* form = qobject_cast<Form*>(modal)) {
      const QPointer<Form> shown(form);
      act(*form);
      // An assertion that ended the act early would leave the dialog waiting for good, and the
      // suite with it.
      if (::testing::Test::HasFatalFailure() && shown != nullptr && shown->isVisible()) shown->close();
      *attempt = nullptr;  // ends the self-reference
      return;
    }
    if (triesLeft > 0) {
      QTimer::singleShot(10, [attempt, triesLeft] { (*attempt)(triesLeft - 1); });
      return;
    }
    ADD_FAILURE() << "no dialog of the expected type opened";
    if (modal != nullptr) modal->close();
    *attempt = nullptr;
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(3000); });
}

}  // namespace jov::test
