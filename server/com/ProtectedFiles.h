#pragma once

#include <QString>
#include <QStringList>

namespace jov {

// The files that a write the server makes for a client must never land on: the project files its
// openings hold and the server's own working files (temporary user data, pages, kept temp files).
// A path is matched by the file it names now, device and inode through every link and spelling
// (another name of the folder, a hard link, /proc/self/fd/N, /proc/self/root/...); a path that
// names no file yet is matched by its cleaned spelling, as the write would make that file.
class ProtectedFiles {
 public:
  // A project file that an opening holds; a write there is refused naming it.
  void AddProjectFile(const QString& fileName);
  // A file the server made for its own work.
  void AddWorkingFile(const QString& fileName);
  // Raises the lock message naming the protected file when path is one of them. A working file
  // that is the same file as allowed (the caller's own page, made again) passes; a project file
  // never does.
  void RequireNone(const QString& path, const QString& allowed = QString()) const;

 private:
  QStringList projectFiles_;
  QStringList workingFiles_;
};

}  // namespace jov
