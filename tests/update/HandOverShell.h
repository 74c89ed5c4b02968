#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "platform/shell/ProcessIdentity.h"
#include "platform/shell/Shell.h"
#include "tests/support/TestEnv.h"
#include "update/install/ServicePackFiles.h"

namespace jov::test {

// Starts the updater for real, as the program hands over to it. The program is this test, which
// goes on running: once the updater was told to wait for it, the process it waits for is one that
// has ended (a later process given the same id is another one).
class HandOverShell : public SystemShell {
 public:
  qint64 StartProcess(const QString& program, const QStringList& arguments, const QString& folder) override {
    const QString wait = QFileInfo(arguments.value(2)).absolutePath() + "/" + kUpdaterWaitFile;
    ProcessIdentity self = *IdentifyProcess(QCoreApplication::applicationPid());
    EXPECT_EQ(test::ReadFile(wait),
              QByteArray::number(self.Pid) + ' ' + QByteArray::number(self.StartTicks) + '\n')
        << "the program names its own process";
    ++self.StartTicks;
    QFile::remove(wait);
    WriteUpdaterWait(wait, self);
    return SystemShell::StartProcess(program, arguments, folder);
  }
};

}  // namespace jov::test
