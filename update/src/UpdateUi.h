#pragma once

#include <QString>

namespace jov {

// The windows the online updates show outside the numbered messages. The program uses the widget
// implementation; tests install their own with ScopedUpdateUi.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  // A plain message box with an OK button (raw error texts in debug mode).
  virtual void ShowPlainMessage(const QString& text) = 0;
};

IUpdateUi& UpdateUi();

// Replaces the windows for its lifetime; the previous ones come back afterwards.
class ScopedUpdateUi {
 public:
  explicit ScopedUpdateUi(IUpdateUi& ui);
  ~ScopedUpdateUi();
  ScopedUpdateUi(const ScopedUpdateUi&) = delete;
  ScopedUpdateUi& operator=(const ScopedUpdateUi&) = delete;

 private:
  IUpdateUi* previous_;
};

}  // namespace jov
