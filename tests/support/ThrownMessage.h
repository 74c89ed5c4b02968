#pragma once

#include <QString>
#include <functional>

#include "platform/Exception.h"

namespace jov::test {

// The message of the error that action raises, or empty when it raises none.
inline QString ThrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

}  // namespace jov::test
