/*
 * Converts a hive between its REGEDIT4 text and the Key tree, and finds, makes and removes keys in
 * that tree by path. Keys and values are stored under Fold of their names and keep their own
 * spelling in name. Parse runs a Parser over the lines: the REGEDIT4 header, then "[...]" key
 * lines and "@=" or quoted-name value lines; any other line raises ERegistryException naming the
 * file and line. Serialize writes the tree in the same form, using the same escapes Quoted reads.
 */
#include "platform/registry/RegistryText.h"

#include <QList>
#include <QStringDecoder>

namespace jov::registry {

// An empty path returns this key itself; each part is looked up by its folded name.
Key* Key::Find(const QStringList& path) {
  Key* k = this;
  for (const QString& part : path) {
    auto it = k->keys.find(Fold(part));
    if (it == k->keys.end()) return nullptr;
    k = &it->second;
  }
  return k;
}

// Only newly added keys take the part's spelling: with "Software" present, Make(["SOFTWARE", "X"])
// reuses "Software" and adds "X".
Key& Key::Make(const QStringList& path) {
  Key* k = this;
  for (const QString& part : path) {
    auto [it, added] = k->keys.try_emplace(Fold(part));
    if (added) it->second.name = part;
    k = &it->second;
  }
  return *k;
}

bool Key::Remove(const QStringList& path) {
  // An empty path is the key itself, which has no parent to remove it from.
  if (path.isEmpty()) return false;
  Key* parent = Find(path.mid(0, path.size() - 1));
  return parent != nullptr && parent->keys.erase(Fold(path.last())) > 0;
}

namespace {

class Parser {
 public:
  Parser(const QString& hiveName, const QString& fileName) : hiveName_(hiveName), fileName_(fileName) {}

  Key Run(const QByteArray& bytes) {
    // A CRLF line keeps its "\r" here; trimmed removes it below.
    const QList<QByteArray> lines = bytes.split('\n');
    Key root;
    Key* current = nullptr;
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      line_ = int(i) + 1;
      // Text in another encoding would be changed by the next write: refuse it.
      QStringDecoder decoder(QStringDecoder::Utf8);
      QString decoded = decoder.decode(lines[i]);
      if (decoder.hasError()) Fail(QStringLiteral("text that is not UTF-8"));
      // A byte-order mark is dropped at the start of any line, the first included.
      if (decoded.startsWith(QChar(0xFEFF))) decoded.remove(0, 1);
      const QString l = decoded.trimmed();
      // Blank lines and ";" comments are skipped even before the header.
      if (l.isEmpty() || l.startsWith(';')) continue;
      if (!headerSeen) {
        if (l != QLatin1String("REGEDIT4")) Fail(QStringLiteral("the file does not begin with REGEDIT4"));
        headerSeen = true;
      } else if (l.startsWith('[')) {
        // A key header seen twice reopens the same key, so both sections' values end up in it.
        current = &root.Make(KeyPath(l));
      } else if (l.startsWith('@') || l.startsWith('"')) {
        if (current == nullptr) Fail(QStringLiteral("a value before the first key"));
        Value v = ParseValue(l);
        // A value named twice in a key keeps the later line's data and spelling.
        current->values[Key::Fold(v.name)] = v;
      } else {
        Fail(QStringLiteral("a line that is neither a key nor a value"));
      }
    }
    return root;
  }

 private:
  [[noreturn]] void Fail(const QString& why) const {
    throw ERegistryException(
        QStringLiteral("Registry file %1 cannot be read: line %2: %3").arg(fileName_).arg(line_).arg(why));
  }

  QStringList KeyPath(const QString& l) const {
    // "[]" is too short, and "[-...]" is refused because a key beginning with "-" is not accepted
    // here.
    if (!l.endsWith(']') || l.size() < 3 || l[1] == '-') Fail(QStringLiteral("a malformed key line"));
    QStringList parts = l.mid(1, l.size() - 2).split('\\');
    // The first part must be the hive name, compared without case: "[hkey_current_user\Software]"
    // gives ["Software"], and "[HKEY_CURRENT_USER]" gives the empty path, which is the root.
    if (parts.first().compare(hiveName_, Qt::CaseInsensitive) != 0)
      Fail(QStringLiteral("a key outside %1").arg(hiveName_));
    parts.removeFirst();
    if (parts.size() > kMaxKeyDepth)
      Fail(QStringLiteral("a key nested deeper than %1 levels").arg(kMaxKeyDepth));
    for (const QString& p : parts)
      if (p.isEmpty()) Fail(QStringLiteral("an empty key name"));
    return parts;
  }

  // A quoted text starting at pos (on the opening quote); pos ends after the closing quote.
  QString Quoted(const QString& l, qsizetype& pos) const {
    QString out;
    for (++pos; pos < l.size(); ++pos) {
      const QChar c = l[pos];
      if (c == '"') {
        ++pos;
        return out;
      }
      if (c == '\\') {
        if (++pos >= l.size()) break;
        switch (l[pos].unicode()) {
          case '\\':
            out += '\\';
            break;
          case '"':
            out += '"';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          default:
            Fail(QStringLiteral("an unknown escape \\%1").arg(l[pos]));
        }
      } else {
        out += c;
      }
    }
    // Also reached when a backslash is the last character of the line.
    Fail(QStringLiteral("a text without its closing quote"));
  }

  Value ParseValue(const QString& l) const {
    Value v;
    qsizetype pos = 0;
    if (l[0] == '@') {
      pos = 1;
    } else {
      v.name = Quoted(l, pos);
    }
    if (pos >= l.size() || l[pos] != '=') Fail(QStringLiteral("a value without \"=\""));
    ++pos;
    const QString rest = l.mid(pos);
    if (rest.startsWith('"')) {
      qsizetype p = 0;
      v.type = RegDataType::String;
      v.text = Quoted(rest, p);
      // Anything after the closing quote is refused, so "x"=""y fails.
      if (p != rest.size()) Fail(QStringLiteral("text after a value"));
      return v;
    }
    if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      const QString hex = rest.mid(6);
      // Each character is checked, so only one to eight hex digits pass: "dword:ff" gives 255,
      // while a sign, a space or nine digits fail.
      bool ok = !hex.isEmpty() && hex.size() <= 8;
      for (QChar c : hex) {
        const char16_t u = c.toLower().unicode();
        ok = ok && ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'));
      }
      const uint n = ok ? hex.toUInt(&ok, 16) : 0;
      if (!ok) Fail(QStringLiteral("a malformed dword"));
      v.type = RegDataType::Integer;
      v.dword = n;
      return v;
    }
    Fail(QStringLiteral("a value of an unsupported type"));
  }

  QString hiveName_;
  QString fileName_;
  int line_ = 0;
};

// Writes the same four escapes Quoted reads, so a value with line breaks stays on one line.
QString Quote(const QString& s) {
  QString out;
  out.reserve(s.size() + 2);
  out += '"';
  for (QChar c : s) {
    switch (c.unicode()) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '"':
        out += QLatin1String("\\\"");
        break;
      // A line break would end the line; keep it as an escape so the value survives.
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

void WriteKey(const Key& key, const QString& header, bool isRoot, QString& out) {
  // The root gets a header only when it holds values; every other key is written even when empty,
  // so empty keys survive a rewrite.
  if (!isRoot || !key.values.empty()) {
    out += '[' + header + "]\n";
    for (const auto& [folded, v] : key.values) {
      out += v.name.isEmpty() ? QStringLiteral("@") : Quote(v.name);
      out += '=';
      if (v.type == RegDataType::Integer)
        out += QStringLiteral("dword:%1").arg(v.dword, 8, 16, QChar('0'));
      else
        out += Quote(v.text);
      out += '\n';
    }
    out += '\n';
  }
  // Each header is the parent's header plus the child's own spelling, starting from the hive name.
  for (const auto& [folded, child] : key.keys) WriteKey(child, header + '\\' + child.name, false, out);
}

}  // namespace

Key Parse(const QByteArray& text, const QString& hiveName, const QString& fileName) {
  return Parser(hiveName, fileName).Run(text);
}

QByteArray Serialize(const Key& root, const QString& hiveName) {
  QString out = QStringLiteral("REGEDIT4\n\n");
  WriteKey(root, hiveName, true, out);
  // UTF-8, the only encoding Parser accepts.
  return out.toUtf8();
}

}  // namespace jov::registry
