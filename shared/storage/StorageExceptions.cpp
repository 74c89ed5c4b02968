/*
 * Runs steps and keeps the message of each jov::Exception they raise, then raises them all as one
 * EStorageException in comma text.
 */
#include "shared/storage/StorageExceptions.h"

#include "shared/storage/CommaText.h"

namespace jov {

void TStorageErrorList::Run(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    messages_.append(e.Message());
  }
}

void TStorageErrorList::RaiseIfAny() const {
  if (!messages_.isEmpty()) throw EStorageException(CommaText(messages_));
}

}  // namespace jov
