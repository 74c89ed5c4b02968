#include <gtest/gtest.h>

#include "server/com/ServerStartup.h"

namespace jov {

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

}  // namespace jov
