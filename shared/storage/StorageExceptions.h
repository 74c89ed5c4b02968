#pragma once

#include <QStringList>
#include <functional>

#include "platform/Exception.h"

namespace jov {

// Storage failures: joined errors of reading and saving, locked files, container errors.
JOV_DECLARE_EXCEPTION(EStorageException, Exception);
// A file that is not a storage file of the expected kind.
JOV_DECLARE_EXCEPTION(EStorageWrongFileFormat, EStorageException);
// A stored item that cannot be extracted.
JOV_DECLARE_EXCEPTION(ECorruptFileException, Exception);

// Runs steps that must all run even when some fail, and raises their failures as one
// EStorageException in comma text. Only jov::Exception is collected; anything else passes on at once.
class TStorageErrorList {
 public:
  void Run(const std::function<void()>& step);
  void Add(const QString& message) { messages_.append(message); }
  const QStringList& Messages() const { return messages_; }
  // Raises when at least one step failed.
  void RaiseIfAny() const;

 private:
  QStringList messages_;
};

}  // namespace jov
