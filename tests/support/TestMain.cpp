/*
 * Isolates each test process before Google Test runs. It parses the test flags, fills in
 * build-path defaults that the caller has not already set, and points HOME, the XDG folders and
 * TMPDIR at a fresh temporary root. It then creates the Qt application object and runs every test.
 * TestRoot and MakeTempFolder work from g_root, so they depend on IsolateEnvironment having run in
 * main first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#ifdef JOV_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include "tests/support/TestEnv.h"

namespace {

// Root folder of this process's environment; stays empty until IsolateEnvironment runs.
QString g_root;
// Owns the per-process root and removes it on destruction unless JOV_KEEP_TEST_TMP is set; stays
// null when a wrapper made the folders.
std::unique_ptr<QTemporaryDir> g_dir;

// Overwrites any existing value; the path is converted with the local file-name encoding.
void SetEnv(const char* name, const QString& value) { setenv(name, QFile::encodeName(value).constData(), 1); }

// Each test process gets its own HOME, XDG folders and temp folder unless a wrapper
// (tests/support/isolated.sh) already made them for a whole suite.
void IsolateEnvironment() {
  if (qEnvironmentVariableIsSet("JOV_TEST_ISOLATED")) {
    // The wrapper's root is HOME's parent, e.g. HOME=/tmp/suite/home gives /tmp/suite after
    // cleanPath; nothing is created or set here.
    g_root = QDir(qEnvironmentVariable("HOME")).absoluteFilePath("..");
    g_root = QDir::cleanPath(g_root);
    return;
  }
  QString base = qEnvironmentVariable("JOV_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath();
  QDir().mkpath(base);
  // QTemporaryDir replaces XXXXXX with random characters, so parallel processes get distinct roots
  // under the same base.
  g_dir = std::make_unique<QTemporaryDir>(base + "/proc.XXXXXX");
  if (qEnvironmentVariableIsSet("JOV_KEEP_TEST_TMP")) g_dir->setAutoRemove(false);
  g_root = g_dir->path();
  const char* names[] = {"home", "config", "data", "cache", "runtime", "sysconfig", "tmp"};
  for (const char* n : names) QDir(g_root).mkpath(n);
  // The XDG base directory spec requires the runtime directory to be owned by the user with mode
  // 0700.
  QFile::setPermissions(g_root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  SetEnv("HOME", g_root + "/home");
  SetEnv("JOV_TEST_HOME", g_root + "/home");
  SetEnv("XDG_CONFIG_HOME", g_root + "/config");
  SetEnv("XDG_DATA_HOME", g_root + "/data");
  SetEnv("XDG_CACHE_HOME", g_root + "/cache");
  SetEnv("XDG_RUNTIME_DIR", g_root + "/runtime");
  SetEnv("XDG_CONFIG_DIRS", g_root + "/sysconfig");
  SetEnv("TMPDIR", g_root + "/tmp");
  // Removed so nothing started by a test finds a session bus through the inherited address.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

namespace jov::test {

QString TestRoot() { return g_root; }

// Tries prefix-0, prefix-1 and so on, and returns the first name that does not exist yet and can
// be created, e.g. downloads-0 and then downloads-1.
QString MakeTempFolder(const QString& prefix) {
  QDir root(g_root);
  for (int i = 0;; ++i) {
    const QString name = QStringLiteral("%1-%2").arg(prefix).arg(i);
    if (!root.exists(name) && root.mkdir(name)) return root.absoluteFilePath(name);
  }
}

// Creates missing parent folders first; returns an empty string when the file cannot be opened,
// otherwise the path as given.
QString WriteFile(const QString& path, const QByteArray& contents) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  f.write(contents);
  return path;
}

// An unreadable file and an empty one both give empty bytes.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace jov::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef JOV_BIN_DIR_DEFAULT
  // The last argument 0 keeps any value the caller already exported.
  setenv("JOV_TEST_TMP", JOV_TEST_TMP_DEFAULT, 0);
  setenv("JOV_BIN_DIR", JOV_BIN_DIR_DEFAULT, 0);
  setenv("JOV_SOURCE_DIR", JOV_SOURCE_DIR_DEFAULT, 0);
#endif
  // Runs before the application object and any test, so everything they start sees the isolated
  // variables.
  IsolateEnvironment();
#ifdef JOV_TEST_GUI
  // Lets GUI tests run without a display unless the caller chose a platform.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
