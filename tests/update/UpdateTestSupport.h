#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/registry/Registry.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/FakeUpdateUi.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"

namespace jov::test {

inline const QString kCompany = QStringLiteral("Tessdal Lexfors");

// Writes a value of the current user's common settings of the company.
inline void WriteCommonInteger(const QString& section, const QString& name, int value) {
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\" + kCompany + "\\Common settings\\" + section, true));
  registry.WriteInteger(name, value);
}

inline void WriteCommonString(const QString& section, const QString& name, const QString& value) {
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\" + kCompany + "\\Common settings\\" + section, true));
  registry.WriteString(name, value);
}

// Fresh program settings of the workflow product, no common settings, fresh update settings,
// numbered messages and the update windows recorded. Transfers keep the default time-out: a busy machine can
// stall a loopback transfer for a second; a test of the time-out sets its own.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user's hive outlives a test in one process: each test starts without the connection type,
    // proxy, accepted information files or last check an earlier one stored.
    TRegistry(HKey::CurrentUser).DeleteKey("\\Software\\" + kCompany);
    TJOVSettings::Init(kCompany, QStringLiteral("Ostrand"), MakeTempFolder("ini") + "/MASTER.INI");
    TJovUpdateSettings::Finalize();
    auto& settings = TJovUpdateSettings::GetInstance();
    settings.Title = QStringLiteral("Tessdal Ostrand");
    settings.AppId = QStringLiteral("Workflow");
    settings.DefaultPath = QStringLiteral("/Update/Workflow/");
    settings.Debug = false;
  }
  void TearDown() override {
    TJovUpdateSettings::Finalize();
    TJOVSettings::Finalize();
  }

  ScopedRecordingMessages messages;
  FakeUpdateUi ui;
  ScopedUpdateUi uiScope{ui};
};

}  // namespace jov::test
