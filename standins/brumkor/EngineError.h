#pragma once

#include <QString>
#include <stdexcept>

namespace jov::brumkor {

// A failure the engine reports as its last error text.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& Message() const { return message_; }

 private:
  QString message_;
};

}  // namespace jov::brumkor
