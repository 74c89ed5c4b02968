// Implements TExecuteExternal of shared/framework/Programs.h.
#include "platform/registry/Registry.h"
#include "shared/framework/Programs.h"

namespace jov {

namespace {

std::optional<QString> ReadMachineString(const QString& key, const QString& name) {
  TRegistry registry(HKey::LocalMachine, TRegistry::ReadOnly);
  if (!registry.OpenKeyReadOnly(key) || !registry.ValueExists(name)) return std::nullopt;
  return registry.ReadString(name);
}

}  // namespace

QString TExecuteExternal::ReadLocalMachineString(const QString& key, const QString& name) {
  return detail::ReadLocalMachineFolder(ReadMachineString, key, name);
}

bool TExecuteExternal::StartPellora() {
  return detail::StartSibling(ReadMachineString, QStringLiteral("SOFTWARE\\Dornfelt\\Pellora"),
                              QStringLiteral("ProgPath"), QStringLiteral("QDPello.exe"));
}

bool TExecuteExternal::StartRundmark() {
  return detail::StartSibling(ReadMachineString,
                              QStringLiteral("SOFTWARE\\Tessdal Lexfors\\Pellora\\Rundmark"),
                              QStringLiteral("StartPath"), QStringLiteral("Rundmark.exe"));
}

}  // namespace jov
