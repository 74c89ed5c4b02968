#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <iostream>

#include "fuzz/FuzzTargets.h"

namespace jov {
namespace {

QString FuzzDataFolder() {
  return qEnvironmentVariable("JOV_SOURCE_DIR") + QStringLiteral("/tests/data/fuzz");
}

const fuzz::Target* FindTarget(const QString& name) {
  for (const fuzz::Target& target : fuzz::kTargets)
    if (name == QLatin1String(target.name)) return &target;
  return nullptr;
}

// Every input a fuzzer ever broke the code with stays fixed. A target that aborts ends this
// process; the line written before each input names the culprit.
TEST(FuzzReplayTest, EveryKeptInputPassesItsTarget) {
  const QDir root(FuzzDataFolder());
  ASSERT_TRUE(root.exists()) << root.path().toStdString();
  int replayed = 0;
  for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const fuzz::Target* target = FindTarget(folder);
    EXPECT_NE(target, nullptr) << "no fuzz target is named " << folder.toStdString();
    if (target == nullptr) continue;
    const QDir inputs(root.filePath(folder));
    for (const QString& name : inputs.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
      QFile file(inputs.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      const QByteArray bytes = file.readAll();
      std::cerr << "replaying " << file.fileName().toStdString() << std::endl;
      EXPECT_EQ(target->run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0)
          << file.fileName().toStdString();
      ++replayed;
    }
  }
  std::cerr << replayed << " kept fuzz inputs replayed" << std::endl;
}

}  // namespace
}  // namespace jov
