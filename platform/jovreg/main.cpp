// jovreg: reads and writes single text values of the registry hives from set-up scripts.
//   jovreg get-string HIVE KEY NAME                 prints the value; exit 1 when it does not exist
//   jovreg set-string-if-missing HIVE KEY NAME VALUE  writes the value only when it does not exist
// HIVE is HKCU, HKLM or HKCR (or the long HKEY_ names); KEY is a "\"-separated path from the root.
// Exit 2: wrong arguments; exit 3: the hive could not be read or written.

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "platform/registry/Registry.h"

namespace {

std::optional<jov::HKey> ParseHive(const QString& text) {
  const QString t = text.toUpper();
  if (t == u"HKCU" || t == u"HKEY_CURRENT_USER") return jov::HKey::CurrentUser;
  if (t == u"HKLM" || t == u"HKEY_LOCAL_MACHINE") return jov::HKey::LocalMachine;
  if (t == u"HKCR" || t == u"HKEY_CLASSES_ROOT") return jov::HKey::ClassesRoot;
  return std::nullopt;
}

QString Absolute(const QString& key) { return key.startsWith('\\') ? key : '\\' + key; }

int Usage() {
  std::fputs(
      "usage: jovreg get-string HIVE KEY NAME\n"
      "       jovreg set-string-if-missing HIVE KEY NAME VALUE\n"
      "HIVE: HKCU, HKLM or HKCR\n",
      stderr);
  return 2;
}

int GetString(jov::HKey hive, const QString& key, const QString& name) {
  jov::TRegistry reg(hive, jov::TRegistry::ReadOnly);
  if (!reg.OpenKeyReadOnly(Absolute(key)) || !reg.ValueExists(name)) return 1;
  std::printf("%s\n", reg.ReadString(name).toUtf8().constData());
  return 0;
}

int SetStringIfMissing(jov::HKey hive, const QString& key, const QString& name, const QString& value) {
  jov::TRegistry reg(hive);
  // A value of any type under that name counts as the user's own and is kept.
  if (reg.OpenKeyReadOnly(Absolute(key)) && reg.ValueExists(name)) return 0;
  reg.CloseKey();
  if (!reg.OpenKey(Absolute(key), true)) {
    std::fprintf(stderr, "jovreg: cannot open %s for writing\n", key.toUtf8().constData());
    return 3;
  }
  reg.WriteString(name, value);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 4) return Usage();
  const std::optional<jov::HKey> hive = ParseHive(args[1]);
  if (!hive) return Usage();
  try {
    if (args[0] == u"get-string" && args.size() == 4) return GetString(*hive, args[2], args[3]);
    if (args[0] == u"set-string-if-missing" && args.size() == 5)
      return SetStringIfMissing(*hive, args[2], args[3], args[4]);
  } catch (const jov::Exception& e) {
    std::fprintf(stderr, "jovreg: %s\n", e.what());
    return 3;
  }
  return Usage();
}
