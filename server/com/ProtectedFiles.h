#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "shared/storage/FileShare.h"

namespace jov {

// What was last seen of the files a server protects, kept from one write to the next so that a
// write looks at its own target, not at every file of every opening.
class SeenFiles {
 public:
  struct Seen {
    QString cleaned;    // the spelling a write would create
    QString canonical;  // every link resolved; empty while the file is missing
    std::optional<FileIdentity> identity;
  };
  // As last seen; a file never seen, or missing when last seen, is looked at now.
  const Seen& Of(const QString& file);
  // Looked at now.
  const Seen& Fresh(const QString& file);
  // Forgets the files not asked for since the last call.
  void ForgetUnused();

 private:
  struct Entry {
    Seen seen;
    bool used = false;
  };
  QHash<QString, Entry> entries_;
};

// The files that a write the server makes for a client must never land on: the project files its
// openings hold, the server's own working files (temporary user data, pages, kept temp files) and
// whatever its own entry of /proc leads to (its open descriptors above all). A path is matched by
// the file it names now, device and inode through every link and spelling (another name of the
// folder, a hard link, /proc/self/root/...); a path that names no file yet is matched by its
// cleaned spelling, as the write would make that file.
class ProtectedFiles {
 public:
  explicit ProtectedFiles(SeenFiles& seen) : seen_(seen) {}

  // A project file that an opening holds; a write there is refused naming it.
  void AddProjectFile(const QString& fileName);
  // A file the server made for its own work.
  void AddWorkingFile(const QString& fileName);
  // Raises the lock message naming the protected file when path is one of them. A working file
  // that is the same file as allowed (the caller's own page, made again) passes; a project file
  // never does.
  void RequireNone(const QString& path, const QString& allowed = QString()) const;

 private:
  SeenFiles& seen_;
  QStringList projectFiles_;
  QStringList workingFiles_;
};

}  // namespace jov
