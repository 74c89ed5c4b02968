/*
 * Checks the start mode ParseStartMode picks from a command line, and that UnregisterServer throws
 * when the bus service file it must remove stays.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/automation/Bus.h"
#include "server/com/ServerStartup.h"
#include "server/contract/QuillonContract.h"

namespace jov {

// Argument 0 is the program name. A switch counts only after a slash or hyphen and as the whole
// word, in any case. Embedding beats a later Register, and Register beats a later Unregister.
TEST(StartMode, SwitchesAfterSlashOrHyphenInAnyCase) {
  struct Case {
    QStringList args;
    TStartMode mode;
  };
  const Case cases[] = {
      {{}, TStartMode::Standalone},
      {{"/REGSERVER"}, TStartMode::Register},
      {{"-regserver"}, TStartMode::Register},
      {{"/UnRegServer"}, TStartMode::Unregister},
      {{"-Automation"}, TStartMode::Automation},
      {{"/embedding"}, TStartMode::Automation},
      {{"/EMBEDDING", "/REGSERVER"}, TStartMode::Automation},
      {{"/REGSERVER", "-UNREGSERVER"}, TStartMode::Register},
      {{"REGSERVER"}, TStartMode::Standalone},
      {{"/REGSERVERX"}, TStartMode::Standalone},
  };
  for (const Case& c : cases) {
    QStringList args{"Quillon"};
    args += c.args;
    EXPECT_EQ(ParseStartMode(args), c.mode) << args.join(' ').toStdString();
  }
}

TEST(Unregistration, AServiceFileThatStaysIsAFailure) {
  const QString service = automation::ServiceFilePath(quillon::kBusName);
  EXPECT_NO_THROW(UnregisterServer()) << "nothing registered is nothing to remove";
  // A folder in the file's place cannot be removed as a file: the bus would go on starting the server.
  ASSERT_TRUE(QDir().mkpath(service + "/held"));
  EXPECT_THROW(UnregisterServer(), Exception);
  EXPECT_TRUE(QFile::exists(service));
}

}  // namespace jov
