/*
 * Builds the modules that texts come from, and keeps the program's current one. OpenProgram reads
 * only the language stamp from an ELF section of the program file. LoadSatellite reads a satellite
 * file whole and hands it to ParseSatellite, which fills the text table and the stamp. TModuleList
 * is one process-wide instance whose fields share one mutex, and callers copy the module handle
 * out of it, so a replaced module stays alive while still in use.
 */
#include "shared/framework/ResourceModules.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Exception.h"
#include "platform/elf/ElfSection.h"
#include "platform/files/ExecutableFile.h"
#include "platform/files/ReadOnlyFile.h"

namespace jov {

namespace {

QString Unescape(QByteArrayView raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      const char next = raw[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return QString::fromUtf8(out);
}

std::optional<quint32> ParseStamp(const QByteArray& text) {
  // Exactly eight hexadecimal digits pass, so "0000abcd" gives 0xABCD, while a shorter, longer or
  // signed text gives no stamp.
  if (text.size() != 8) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  bool ok = false;
  const quint32 value = text.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

TModuleHandle TResourceModule::OpenProgram(const QString& fileName) {
  std::shared_ptr<TResourceModule> m(new TResourceModule(fileName, /*satellite=*/false));
  const std::optional<QByteArray> section = elf::ReadSection(fileName, kLanguageStampSection);
  // Bytes 01 02 03 04 give 0x04030201; a section shorter than four bytes leaves the module without
  // a stamp.
  if (section && section->size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(section->constData());
    m->stamp_ = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
  }
  return m;
}

TModuleHandle TResourceModule::LoadSatellite(const QString& fileName) {
  ReadOnlyFile file;
  const int error = file.Open(fileName);
  if (error != 0) throw EOSError(qt_error_string(error));
  QByteArray contents;
  // When the failed read left errno at zero, EIO supplies the message.
  if (!file.ReadAt(0, file.Size(), contents)) throw EOSError(qt_error_string(errno ? errno : EIO));
  return ParseSatellite(fileName, contents);
}

TModuleHandle TResourceModule::ParseSatellite(const QString& fileName, const QByteArray& contents) {
  std::shared_ptr<TResourceModule> m(new TResourceModule(fileName, /*satellite=*/true));
  for (QByteArrayView line : contents.split('\n')) {
    // Lines ending in CR LF are read like lines ending in LF.
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype eq = line.indexOf('=');
    // Lines without "=" or starting with it are skipped; only the name is trimmed, and the value
    // keeps its blanks.
    if (eq <= 0) continue;
    const QByteArray name = line.first(eq).trimmed().toByteArray();
    const QByteArrayView value = line.sliced(eq + 1);
    // A later line with the same name replaces an earlier one, and an invalid stamp line clears a
    // stamp read before it.
    if (name == kLanguageStampName)
      m->stamp_ = ParseStamp(value.trimmed().toByteArray());
    else
      m->texts_.insert(name, Unescape(value));
  }
  return m;
}

std::optional<QString> TResourceModule::Text(const char* id) const {
  // Wraps id without copying it, so id must be a terminated string for the length of the call.
  const auto it = texts_.constFind(QByteArray::fromRawData(id, static_cast<qsizetype>(std::strlen(id))));
  if (it == texts_.constEnd()) return std::nullopt;
  return *it;
}

TModuleList::TModuleList() : programFile_(ExecutableFile()) {}

TModuleList& TModuleList::GetInstance() {
  static TModuleList instance;
  return instance;
}

QString TModuleList::ProgramFile() const {
  std::lock_guard lock(mutex_);
  return programFile_;
}

TModuleHandle TModuleList::ResourceModule() const {
  std::lock_guard lock(mutex_);
  return resource_;
}

TModuleHandle TModuleList::SetResourceModule(TModuleHandle module) {
  TModuleHandle previous;  // released outside the lock
  std::lock_guard lock(mutex_);
  // Without an entry the current module stays in place and null is returned.
  if (!hasEntry_) return nullptr;
  previous = std::exchange(resource_, module);
  return module;
}

TModuleList::ScopedProgram::ScopedProgram(const QString& programFile, bool hasEntry) {
  TModuleList& list = GetInstance();
  std::lock_guard lock(list.mutex_);
  programFile_ = std::exchange(list.programFile_, programFile);
  hasEntry_ = std::exchange(list.hasEntry_, hasEntry);
  // The test starts with the built-in texts.
  resource_ = std::exchange(list.resource_, nullptr);
}

TModuleList::ScopedProgram::~ScopedProgram() {
  TModuleList& list = GetInstance();
  std::lock_guard lock(list.mutex_);
  list.programFile_ = programFile_;
  list.hasEntry_ = hasEntry_;
  // The swap hands the test's module to this member, so it is released only after the lock is
  // gone.
  std::swap(list.resource_, resource_);
}

}  // namespace jov
