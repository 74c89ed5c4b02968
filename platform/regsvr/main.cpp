// regsvr: registers a plug-in library's classes in the classes hive ("regsvr LIBRARY") or
// removes them ("regsvr -u LIBRARY"), through the library's own entry points.

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "platform/plugin/PluginLibrary.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool unregister = !args.isEmpty() && (args.first() == u"-u" || args.first() == u"/u");
  if (unregister) args.removeFirst();
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: regsvr [-u] LIBRARY\n");
    return 2;
  }
  const QString library = QFileInfo(args.first()).absoluteFilePath();
  try {
    auto plugin = jov::TPluginLibrary::Load(library);
    const jov::plugin::Result r = plugin->RegisterServer(unregister);
    if (jov::plugin::Failed(r)) {
      std::fprintf(stderr, "regsvr: %s failed with 0x%08X\n", unregister ? "unregistering" : "registering",
                   static_cast<unsigned>(r));
      return 1;
    }
  } catch (const jov::Exception& e) {
    std::fprintf(stderr, "regsvr: %s\n", e.what());
    return 1;
  }
  return 0;
}
