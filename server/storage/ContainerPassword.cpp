/*
 * Builds every container password as a fixed prefix, the file's own password and a fixed suffix.
 * Each fixed part comes from the common settings when they are initialised and hold exactly nine
 * characters, and from its built-in default otherwise.
 */
#include "server/storage/ContainerPassword.h"

#include "shared/framework/JOVSettings.h"

namespace jov {

namespace {

constexpr int kPartLength = 9;

QString FixedPart(const char* name, const char* builtIn) {
  const QString fallback = QString::fromLatin1(builtIn);
  // Before the common settings exist, only the built-in value can be used.
  if (!TJovCommonSettings::IsInitialized()) return fallback;
  const QString value = TJovCommonSettings::GetInstance().ReadString(QStringLiteral("Security"),
                                                                     QString::fromLatin1(name), fallback);
  // Another length cannot be one of the parts every program agrees on.
  return value.size() == kPartLength ? value : fallback;
}

}  // namespace

QString ContainerPasswordPrefix() { return FixedPart("ContainerPasswordPrefix", "k7Qz#Lw2e"); }

QString ContainerPasswordSuffix() { return FixedPart("ContainerPasswordSuffix", "Vn5!rT8pa"); }

QString ContainerPassword(const QString& filePassword) {
  return ContainerPasswordPrefix() + filePassword + ContainerPasswordSuffix();
}

}  // namespace jov
