#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "shared/storage/FileShare.h"

namespace jov {

// What was last seen of one list of files a server protects, kept from one write to the next so
// that a write looks at its own target, not at every file of every opening. The list comes in the
// same order from one write to the next, so each file is found in its place without a look-up.
class SeenFiles {
 public:
  struct Seen {
    QString cleaned;    // the spelling a write would create
    QString canonical;  // every link resolved; empty while the file is missing
    std::optional<FileIdentity> identity;
  };
  // Starts going through the list.
  void Begin();
  // The next file of the list as last seen; looked at now when never seen, missing when last seen,
  // or when fresh is asked for.
  const Seen& Next(const QString& file, bool fresh = false);
  // The file Next gave last, looked at now.
  const Seen& Again();
  // Ends going through the whole list: the files not in it are forgotten.
  void End();

 private:
  struct Entry {
    QString file;
    Seen seen;
  };
  static void Look(Entry& entry);
  std::vector<Entry> last_;  // as the last whole pass left them, in its order
  std::vector<Entry> next_;  // this pass's so far
  size_t cursor_ = 0;
  QHash<QString, size_t> index_;  // of last_, made when a file is not in its place
};

// What was seen of the held files, by list.
struct SeenHeldFiles {
  SeenFiles projectFiles;
  SeenFiles workingFiles;
};

// The files that a write the server makes for a client must never land on: the project files its
// openings hold, the server's own working files (temporary user data, pages, kept temp files) and
// whatever its own entry of /proc leads to (its open descriptors above all). A path is matched by
// the file it names now, device and inode through every link and spelling (another name of the
// folder, a hard link, /proc/self/root/...); a path that names no file yet is matched by its
// cleaned spelling, as the write would make that file.
class ProtectedFiles {
 public:
  explicit ProtectedFiles(SeenHeldFiles& seen) : seen_(seen) {}

  // A project file that an opening holds; a write there is refused naming it.
  void AddProjectFile(const QString& fileName);
  // A file the server made for its own work.
  void AddWorkingFile(const QString& fileName);
  // Raises the lock message naming the protected file when path is one of them. A working file
  // that is the same file as allowed (the caller's own page, made again) passes; a project file
  // never does.
  void RequireNone(const QString& path, const QString& allowed = QString()) const;

 private:
  SeenHeldFiles& seen_;
  QStringList projectFiles_;
  QStringList workingFiles_;
};

}  // namespace jov
