#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>
#include <exception>

namespace jov {

// Base of every exception the programs raise; carries a user-readable message.
class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }
  // The class name written into log lines ("Exception:" + class name + ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  QString message_;
  QByteArray utf8_;
};

// Declares an exception class with its own name for log lines.
#define JOV_DECLARE_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// A text that is not a number where one is required.
JOV_DECLARE_EXCEPTION(EConvertError, Exception);
// An index outside a list: "List index out of bounds (%d)".
JOV_DECLARE_EXCEPTION(EListError, Exception);
// A failed system call; the message is the system's text for the error.
JOV_DECLARE_EXCEPTION(EOSError, Exception);

// The system's text for an error number; empty for 0.
inline QString FormatSystemError(int code) {
  if (code == 0) return {};
  return QString::fromLocal8Bit(std::strerror(code)).left(1024);
}

}  // namespace jov
