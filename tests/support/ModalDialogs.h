#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include <gtest/gtest.h>

namespace jov::test {

// Runs Act on the modal dialog of type Form once its loop runs; Act must close it. A dialog of
// another type fails the test and is closed, so the test never hangs.
template <class Form>
void WhenShown(std::function<void(Form&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* form = qobject_cast<Form*>(modal);
    if (form == nullptr) {
      ADD_FAILURE() << "no dialog of the expected type is open";
      if (modal != nullptr) modal->close();
      return;
    }
    act(*form);
  });
}

}  // namespace jov::test
