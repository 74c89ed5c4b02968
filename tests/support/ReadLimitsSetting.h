#pragma once

#include <QString>

#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"

namespace jov::test {

// Small read limits in the common settings of the test's own registry for its lifetime; a zero
// keeps that value's default.
class ScopedReadLimits {
 public:
  ScopedReadLimits(qint64 xmlItemBytes, qint64 fileItemBytes, qint64 entryCount) {
    TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));
    TRegistry registry;
    registry.OpenKey(kKey, true);
    const auto write = [&](const char* name, qint64 value) {
      if (value > 0) registry.WriteString(QString::fromLatin1(name), QString::number(value));
    };
    write("MaxXmlItemSize", xmlItemBytes);
    write("MaxFileItemSize", fileItemBytes);
    write("MaxEntryCount", entryCount);
  }
  ~ScopedReadLimits() {
    TRegistry().DeleteKey(kKey);
    TJovCommonSettings::Finalize();
  }
  ScopedReadLimits(const ScopedReadLimits&) = delete;
  ScopedReadLimits& operator=(const ScopedReadLimits&) = delete;

 private:
  static inline const QString kKey = QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Limits");
};

}  // namespace jov::test
