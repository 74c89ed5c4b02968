#pragma once

#include <QString>

namespace jov {

// Plain holders that carry one value to observers and back, e.g. a busy answer or a file name.
class TBooleanObject {
 public:
  explicit TBooleanObject(bool value = false) : Value(value) {}
  virtual ~TBooleanObject() = default;
  bool Value;
};

class TStringObject {
 public:
  explicit TStringObject(QString value = QString()) : Value(std::move(value)) {}
  virtual ~TStringObject() = default;
  QString Value;
};

}  // namespace jov
