#pragma once

#include <QString>

namespace jov::test {

// The private folder this test process runs in; HOME and the XDG folders lie below it.
QString TestRoot();

// A fresh empty folder below the test root.
QString MakeTempFolder(const QString& prefix = QStringLiteral("t"));

// Writes text to a file, creating its folder; returns the path.
QString WriteFile(const QString& path, const QByteArray& contents);
QByteArray ReadFile(const QString& path);

}  // namespace jov::test
