#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>
#include <utility>

#include "desktop/browser/PageProfile.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov::webtest {

// Web views start a renderer process; give them more than the usual five seconds.
constexpr int kLoadMs = 30000;

// The suite's web views run in one engine, started as the program starts it, whichever test makes
// the first view.
class PageProfileEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PageProfile(); }
};
inline ::testing::Environment* const kPageProfileEnvironment =
    ::testing::AddGlobalTestEnvironment(new PageProfileEnvironment);  // owned by the test framework

// The names of the windows on the display, as the window system has them.
inline QStringList WindowNames() {
  QProcess tree;
  tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
  if (!tree.waitForFinished(10000)) return {};
  QStringList names;
  static const QRegularExpression name(QStringLiteral("^\\s*0x[0-9a-f]+ \"(.*)\": "));
  for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split('\n'))
    if (const QRegularExpressionMatch m = name.match(line); m.hasMatch()) names << m.captured(1);
  return names;
}

// Counts the loads a page finishes, so a test can wait for the next one.
class LoadCounter {
 public:
  explicit LoadCounter(QWebEnginePage* page)
      : connection_(QObject::connect(page, &QWebEnginePage::loadFinished, page,
                                     [this](bool ok) { ok ? ++loaded : ++failed; })) {}
  ~LoadCounter() { QObject::disconnect(connection_); }
  LoadCounter(const LoadCounter&) = delete;
  LoadCounter& operator=(const LoadCounter&) = delete;
  // Waits until more than `before` loads have succeeded.
  bool WaitBeyond(int before, int ms = kLoadMs) const {
    return test::WaitUntil([&] { return loaded > before; }, ms);
  }
  int loaded = 0;
  int failed = 0;

 private:
  QMetaObject::Connection connection_;
};

// A page style sheet in the data-files folder, given back as it was when this goes.
class SheetReplaced {
 public:
  explicit SheetReplaced(QString sheet) : sheet_(std::move(sheet)), original_(test::ReadFile(sheet_)) {}
  ~SheetReplaced() { test::WriteFile(sheet_, original_); }
  SheetReplaced(const SheetReplaced&) = delete;
  SheetReplaced& operator=(const SheetReplaced&) = delete;
  const QByteArray& Original() const { return original_; }
  void Write(const QByteArray& text) const { test::WriteFile(sheet_, text); }

 private:
  QString sheet_;
  QByteArray original_;
};

// The value of a script expression in the page's main world; nothing when it did not answer.
inline std::optional<QVariant> Evaluate(QWebEnginePage* page, const QString& script, int ms = kLoadMs) {
  std::optional<QVariant> result;
  page->runJavaScript(script, [&result](const QVariant& value) { result = value; });
  if (!test::WaitUntil([&] { return result.has_value(); }, ms)) return std::nullopt;
  return result;
}
inline QString Text(QWebEnginePage* page, const QString& script) {
  return Evaluate(page, script).value_or(QVariant(QStringLiteral("<no answer>"))).toString();
}

// The folder beside the test output where pictures for a person to look at go.
inline QString PictureFolder() {
  const QString folder = qEnvironmentVariable("JOV_TEST_TMP", QDir::tempPath()) + QStringLiteral("/pictures");
  QDir().mkpath(folder);
  return folder;
}

// Writes a picture of the widget there.
inline QString SavePicture(QWidget* widget, const QString& name) {
  const QString file = PictureFolder() + u'/' + name + QStringLiteral(".png");
  widget->grab().save(file);
  return file;
}

}  // namespace jov::webtest
