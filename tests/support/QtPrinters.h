#pragma once

// Readable GoogleTest output for Qt types. Every suite's sources include this first (see
// jov_add_test_suite), so each comparison of these types prints the same way everywhere.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

namespace jov::test {

// Text in double quotes, UTF-8, with quotes, backslashes and control characters escaped so that
// "\r\n" and a trailing space stay visible.
inline void PrintQuoted(const QByteArray& utf8, std::ostream* os) {
  static const char kHex[] = "0123456789abcdef";
  *os << '"';
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        *os << "\\\"";
        break;
      case '\\':
        *os << "\\\\";
        break;
      case '\n':
        *os << "\\n";
        break;
      case '\r':
        *os << "\\r";
        break;
      case '\t':
        *os << "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f)
          *os << "\\x" << kHex[u >> 4] << kHex[u & 15];
        else
          *os << c;
    }
  }
  *os << '"';
}

}  // namespace jov::test

inline void PrintTo(const QString& text, std::ostream* os) {
  if (text.isNull()) {
    *os << "null QString";
    return;
  }
  jov::test::PrintQuoted(text.toUtf8(), os);
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i > 0) *os << ", ";
    PrintTo(list[i], os);
  }
  *os << '}';
}

// Text when the bytes are UTF-8 text, else hex (the first 256 bytes and the size).
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  bool text = QString::fromUtf8(bytes).toUtf8() == bytes;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7f) text = false;
  }
  if (text) {
    jov::test::PrintQuoted(bytes, os);
    return;
  }
  const qsizetype shown = qMin<qsizetype>(bytes.size(), 256);
  *os << bytes.size() << " bytes: " << bytes.left(shown).toHex(' ').constData();
  if (shown < bytes.size()) *os << " ...";
}

inline void PrintTo(const QVariant& value, std::ostream* os) {
  if (!value.isValid()) {
    *os << "QVariant()";
    return;
  }
  *os << "QVariant(" << value.typeName() << ", ";
  if (value.userType() == QMetaType::QStringList)
    PrintTo(value.toStringList(), os);
  else if (value.userType() == QMetaType::QByteArray)
    PrintTo(value.toByteArray(), os);
  else if (value.canConvert<QString>())
    PrintTo(value.toString(), os);
  else
    *os << "...";
  *os << ')';
}
