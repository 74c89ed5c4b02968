#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace jov {

// The program's language stamp: 4 bytes, little-endian, in this ELF section of the program.
// A satellite carries it as the line "QDLANGCRC32=<8 hexadecimal digits>".
inline constexpr char kLanguageStampSection[] = ".jov_langstamp";
inline constexpr char kLanguageStampName[] = "QDLANGCRC32";

// A module that texts and the language stamp come from: the program file itself (built-in
// texts) or a language satellite, read as data. Immutable once made.
//
// Satellite format (UTF-8): one "name=value" per line; empty lines and lines starting with "#"
// are skipped; in values "\n" is a line break, "\t" a tab and "\\" a backslash. The name
// "QDLANGCRC32" gives the stamp, every other name is a text id.
class TResourceModule {
 public:
  // Never raises: a program file without a readable stamp just has none.
  static std::shared_ptr<const TResourceModule> OpenProgram(const QString& fileName);
  // Raises EOSError with the system's text when the file cannot be read.
  static std::shared_ptr<const TResourceModule> LoadSatellite(const QString& fileName);
  static std::shared_ptr<const TResourceModule> ParseSatellite(const QString& fileName,
                                                               const QByteArray& contents);

  const QString& FileName() const { return fileName_; }
  bool IsSatellite() const { return satellite_; }
  std::optional<quint32> Stamp() const { return stamp_; }
  // The satellite's text for id; none for the program and for ids the satellite lacks.
  std::optional<QString> Text(const char* id) const;

 private:
  TResourceModule(QString fileName, bool satellite) : fileName_(std::move(fileName)), satellite_(satellite) {}
  QString fileName_;
  bool satellite_;
  std::optional<quint32> stamp_;
  QHash<QByteArray, QString> texts_;
};

using TModuleHandle = std::shared_ptr<const TResourceModule>;

// The program's entry in the list of loaded modules: its file and the module its texts come
// from (none: the built-in texts).
class TModuleList {
 public:
  static TModuleList& GetInstance();

  QString ProgramFile() const;
  TModuleHandle ResourceModule() const;
  // Makes module the source of the program's texts, releasing an earlier satellite; returns
  // module, or null when the list holds no entry for the program.
  TModuleHandle SetResourceModule(TModuleHandle module);

  // For tests: the list as it is for another program file (or with no entry for the program);
  // the previous state returns at destruction.
  class ScopedProgram {
   public:
    explicit ScopedProgram(const QString& programFile, bool hasEntry = true);
    ~ScopedProgram();
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;

   private:
    QString programFile_;
    bool hasEntry_;
    TModuleHandle resource_;
  };

 private:
  TModuleList();
  mutable std::mutex mutex_;
  QString programFile_;
  bool hasEntry_ = true;
  TModuleHandle resource_;
};

}  // namespace jov
