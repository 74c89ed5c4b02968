#pragma once

#include <QDateTime>

namespace jov {

// The current time for all code that depends on it; tests install a fixed clock.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual QDateTime Now() const = 0;
};

const IClock& Clock();
inline QDate Today() { return Clock().Now().date(); }

// Installs a clock for as long as it lives (tests).
class ScopedClock : public IClock {
 public:
  explicit ScopedClock(QDateTime now);
  ~ScopedClock() override;
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
  QDateTime Now() const override { return now_; }
  void Set(QDateTime now) { now_ = std::move(now); }

 private:
  QDateTime now_;
  const IClock* previous_;
};

}  // namespace jov
