/*
 * Runs the jovreg command-line tool as a child process against the settings path kPaths and checks
 * its exit codes and standard output. Stored reads the same hive directly through TRegistry to
 * confirm what the tool actually wrote. The tests cover reading back a written text and leaving an
 * existing value of any type or letter case alone. They also cover refusing the machine hive
 * unless JOV_REGISTRY_MACHINE_WRITABLE is set, and rejecting bad arguments without touching the
 * hive.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/registry/Registry.h"

namespace jov {
namespace {

const QString kPaths = "Software\\Tessdal Lexfors\\Common settings\\Paths";

struct ToolRun {
  int exitCode = -1;
  QString out;
};

// Runs the tool built beside the test programs, in this test's private folders.
ToolRun RunTool(const QStringList& args, bool machineWritable = false) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the machine hive's write switch is added; every other variable, including those that
  // locate the hive files, comes from this test process.
  if (machineWritable) env.insert("JOV_REGISTRY_MACHINE_WRITABLE", "1");
  process.setProcessEnvironment(env);
  process.start(QCoreApplication::applicationDirPath() + "/jovreg", args);
  // Waits at most 30 seconds; a timeout or a crash records a failure and returns the default
  // ToolRun, whose -1 code and empty output then fail the caller's own checks too.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << process.errorString().toStdString();
    return {};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// Reads without the tool, opening kPaths from the hive root in read-only mode; "<missing>" stands
// for an absent key or value, and an integer becomes decimal text so both types compare as
// strings, e.g. 5 becomes "5".
QString Stored(HKey hive, const QString& key, const QString& name) {
  TRegistry reg(hive, TRegistry::ReadOnly);
  if (!reg.OpenKeyReadOnly('\\' + key) || !reg.ValueExists(name)) return "<missing>";
  return reg.GetDataType(name) == RegDataType::Integer ? QString::number(reg.ReadInteger(name))
                                                       : reg.ReadString(name);
}

TEST(JovRegTool, WritesAMissingValueAndReadsItBack) {
  // The value does not exist yet, and the test expects exit code 1 for that case.
  EXPECT_EQ(RunTool({"get-string", "HKCU", kPaths, "WorkflowDataFiles"}).exitCode, 1);
  EXPECT_EQ(
      RunTool({"set-string-if-missing", "HKCU", kPaths, "WorkflowDataFiles", "/home/åsa/Data"}).exitCode, 0);
  EXPECT_EQ(Stored(HKey::CurrentUser, kPaths, "WorkflowDataFiles"), "/home/åsa/Data");
  // The long hive name, a leading backslash and a lower-case value name all reach the same value,
  // and the text comes back followed by a newline.
  const ToolRun read = RunTool({"get-string", "HKEY_CURRENT_USER", "\\" + kPaths, "workflowdatafiles"});
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.out, "/home/åsa/Data\n");
}

TEST(JovRegTool, KeepsAValueThatExistsWhateverItsTypeOrCase) {
  {
    // Seeds the hive directly; the block ends before the tool runs, closing this TRegistry first.
    TRegistry reg(HKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey('\\' + kPaths, true));
    reg.WriteString("workflowuserfiles", "");
    reg.WriteInteger("WorkflowTemplateFiles", 5);
  }
  // An empty text stored under a lower-case spelling still counts as present, so neither value is
  // replaced, yet both runs exit 0.
  EXPECT_EQ(RunTool({"set-string-if-missing", "HKCU", kPaths, "WorkflowUserFiles", "/new"}).exitCode, 0);
  EXPECT_EQ(RunTool({"set-string-if-missing", "HKCU", kPaths, "WorkflowTemplateFiles", "/new"}).exitCode, 0);
  EXPECT_EQ(Stored(HKey::CurrentUser, kPaths, "WorkflowUserFiles"), "");
  EXPECT_EQ(Stored(HKey::CurrentUser, kPaths, "WorkflowTemplateFiles"), "5");
  // A value that is not a text cannot be read as one.
  EXPECT_EQ(RunTool({"get-string", "HKCU", kPaths, "WorkflowTemplateFiles"}).exitCode, 3);
}

TEST(JovRegTool, TheMachineHiveIsWrittenOnlyWhenMadeWritable) {
  // Without the switch the write is refused with exit code 3 and nothing reaches the file.
  EXPECT_EQ(RunTool({"set-string-if-missing", "HKLM", kPaths, "WorkflowUserFiles", "/srv/a"}).exitCode, 3);
  EXPECT_EQ(Stored(HKey::LocalMachine, kPaths, "WorkflowUserFiles"), "<missing>");
  EXPECT_EQ(RunTool({"set-string-if-missing", "HKLM", kPaths, "WorkflowUserFiles", "/srv/a"}, true).exitCode,
            0);
  // Reading the machine hive needs no switch, and the value went only to the machine hive, not the
  // user's.
  EXPECT_EQ(RunTool({"get-string", "HKLM", kPaths, "WorkflowUserFiles"}).out, "/srv/a\n");
  EXPECT_EQ(Stored(HKey::CurrentUser, kPaths, "WorkflowUserFiles"), "<missing>");
}

TEST(JovRegTool, WrongArgumentsChangeNothing) {
  // Covers no arguments, a missing value name, an unknown hive, a missing and a surplus argument
  // for set-string-if-missing, and an unknown command; each must give exit code 2.
  const QList<QStringList> cases = {
      {},
      {"get-string", "HKCU", kPaths},
      {"get-string", "HKXX", kPaths, "A"},
      {"set-string-if-missing", "HKCU", kPaths, "A"},
      {"set-string-if-missing", "HKCU", kPaths, "A", "v", "extra"},
      {"set-string", "HKCU", kPaths, "A", "v"},
  };
  for (const QStringList& args : cases) {
    EXPECT_EQ(RunTool(args).exitCode, 2) << args.join(' ').toStdString();
  }
  // Proves that none of the refused set-string-if-missing runs created kPaths on the way.
  EXPECT_FALSE(TRegistry(HKey::CurrentUser, TRegistry::ReadOnly).KeyExists('\\' + kPaths));
}

}  // namespace
}  // namespace jov
