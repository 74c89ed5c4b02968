#pragma once

// Private to platform/registry.

#include <sys/types.h>
#include <QString>
#include <functional>

#include "platform/registry/RegistryText.h"

namespace jov::registry {

// One hive's file. Reads re-load the file whenever it changed since the last look (another
// process replaces it by rename); a modification holds an exclusive flock on a lock file
// beside the hive, re-reads the file under the lock and replaces it atomically.
class HiveFile {
 public:
  HiveFile(QString path, QString hiveName, mode_t fileMode, mode_t folderMode);

  // The hive as it is on disk now. Raises ERegistryException when it cannot be read.
  Key& Current();
  // Applies change to the freshly read hive; writes the file when change returns true.
  // Returns what change returned. A file that cannot be parsed is left untouched.
  bool Modify(const std::function<bool(Key&)>& change);

 private:
  struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const Identity&) const = default;
  };

  void Load();
  void Write(const Key& root);
  [[noreturn]] void FailErrno(const QString& what) const;

  QString path_;
  QString hiveName_;
  mode_t fileMode_;
  mode_t folderMode_;
  bool loaded_ = false;
  Identity identity_;
  Key root_;
};

}  // namespace jov::registry
