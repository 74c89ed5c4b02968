#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <utility>

#include "tests/support/TestEnv.h"

namespace jov::test {

// A publisher who signs with the `openssl` lines of the README's online-updates section, run as they
// stand in a folder of its own: the lines that name the example pack run for each pack (under its
// name), the ones that name the example information file for each information file (under its
// name), the others once, for the key pair.
class ReadmePublisher {
 public:
  ReadmePublisher() : folder_(MakeTempFolder("publisher") + "/") {
    QFile readme(qEnvironmentVariable("JOV_SOURCE_DIR") + "/README.md");
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    const qsizetype section = text.indexOf("## Online updates");
    const qsizetype start = text.indexOf("```sh\n", section);
    const qsizetype end = text.indexOf("```", start + 6);
    EXPECT_TRUE(section >= 0 && start > section && end > start) << "no commands in the README";
    for (const QByteArray& line : text.mid(start + 6, end - start - 6).split('\n')) {
      if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
      (line.contains(kPack) ? packLines_ : line.contains(kInfo) ? infoLines_ : keyLines_) << line;
    }
    EXPECT_FALSE(keyLines_.isEmpty() || packLines_.isEmpty() || infoLines_.isEmpty());
    Run(keyLines_, {}, {});
    publicKey_ = ReadFile(folder_ + "publickey.txt").trimmed();
  }

  // The value of "Update"/"PublicKey".
  QByteArray PublicKeyBase64() const { return publicKey_; }

  // Signs a pack as published: the values of its sha256 and signature attributes, as an attribute
  // text.
  QByteArray SignPack(const QByteArray& name, const QByteArray& bytes) {
    WriteFile(folder_ + QString::fromUtf8(name), bytes);
    Run(packLines_, kPack, name);
    return " sha256=\"" + ReadFile(folder_ + name + ".sha256").trimmed() + "\" signature=\"" +
           ReadFile(folder_ + name + ".signature").trimmed() + "\"";
  }

  // Prepares an information file for publishing under its name as the README says (its serial and
  // name stamped in) and returns the detached signature to publish beside it as "<name>.sig".
  QByteArray SignInformationFile(QByteArray& bytes, const QByteArray& name) {
    WriteFile(folder_ + QString::fromUtf8(name), bytes);
    Run(infoLines_, kInfo, name);
    bytes = ReadFile(folder_ + name);
    return ReadFile(folder_ + name + ".sig");
  }

  // Runs the lines for an information file on one they may refuse: their exit code and error text.
  std::pair<int, QByteArray> TrySignInformationFile(const QByteArray& bytes, const QByteArray& name) {
    WriteFile(folder_ + QString::fromUtf8(name), bytes);
    return Shell(infoLines_, kInfo, name);
  }

 private:
  static constexpr const char* kPack = "sp7.zip";
  static constexpr const char* kInfo = "wf1_5.xml";

  // The lines as one script in the publisher's folder: its exit code (-1 when it did not end) and
  // what it wrote to standard error.
  std::pair<int, QByteArray> Shell(const QList<QByteArray>& lines, const QByteArray& from,
                                   const QByteArray& to) {
    QByteArray script = "set -eo pipefail\n";
    for (QByteArray line : lines) script += (from.isEmpty() ? line : line.replace(from, to)) + "\n";
    QProcess shell;
    shell.setWorkingDirectory(folder_);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    if (!shell.waitForFinished(30000) || shell.exitStatus() != QProcess::NormalExit) return {-1, {}};
    return {shell.exitCode(), shell.readAllStandardError()};
  }

  void Run(const QList<QByteArray>& lines, const QByteArray& from, const QByteArray& to) {
    const auto [exitCode, errors] = Shell(lines, from, to);
    ASSERT_EQ(exitCode, 0) << lines.join('\n').toStdString() << "\n" << errors.toStdString();
  }

  QString folder_;
  QList<QByteArray> keyLines_, packLines_, infoLines_;
  QByteArray publicKey_;
};

}  // namespace jov::test
