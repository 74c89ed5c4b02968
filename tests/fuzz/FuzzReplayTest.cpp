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

// Every seed and every input a fuzzer ever broke the code with passes its target. A target
// that aborts ends this process; the line written before each input names the culprit.
TEST(FuzzReplayTest, EveryKeptInputPassesItsTarget) {
  const QDir root(FuzzDataFolder());
  ASSERT_TRUE(root.exists()) << root.path().toStdString();
  for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    EXPECT_NE(FindTarget(folder), nullptr) << "no fuzz target is named " << folder.toStdString();
  for (const fuzz::Target& target : fuzz::kTargets) {
    SCOPED_TRACE(target.name);
    const QDir inputs(root.filePath(QLatin1String(target.name)));
    const QStringList names = inputs.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Without inputs the replay proves nothing and the fuzzer starts from nothing.
    EXPECT_FALSE(names.isEmpty()) << "no inputs in " << inputs.path().toStdString()
                                  << "; fuzz/make-seeds.sh writes the seeds";
    for (const QString& name : names) {
      QFile file(inputs.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
      const QByteArray bytes = file.readAll();
      std::cerr << "replaying " << file.fileName().toStdString() << std::endl;
      EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0)
          << file.fileName().toStdString();
    }
  }
}

}  // namespace
}  // namespace jov
