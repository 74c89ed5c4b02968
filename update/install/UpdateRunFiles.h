#pragma once

#include <QString>
#include <QStringList>

#include "platform/files/UniqueFd.h"

namespace jov {

// What one update run makes for the updater: the copies of the installed files its packs replace,
// its unpack folder and its patch files. They serve only an updater that runs, so they are removed
// when the run ends without HandOver, however it ends (Cancel, a failure, the program's end).
// From the first copy on the run holds the backup folder, so that the start of another copy of
// the program (SweepLeftovers) removes nothing there while the run lasts.
class UpdateRunFiles {
 public:
  UpdateRunFiles() = default;
  ~UpdateRunFiles();
  UpdateRunFiles(const UpdateRunFiles&) = delete;
  UpdateRunFiles& operator=(const UpdateRunFiles&) = delete;

  // BackupFiles, the copies it makes kept with the run. False when it fails or the backup folder
  // cannot be held (the reason goes to the debug log).
  [[nodiscard]] bool Backup(const QStringList& names);
  // CreateUnpackFolder, the folder kept with the run; once a run. Raises EOSError.
  QString NewUnpackFolder();
  // A download the updater is to be given as it stands (a patch).
  void AddDownload(const QString& path);
  // The updater runs and uses them: they stay. SweepLeftovers removes them once it has ended.
  void HandOver();

  // Removes from the backup folder what no update will use: the unpack folders that no process that
  // runs was given (an updater gets its command file there), and the copies of installed files
  // unless one was. Nothing while a run of any copy of the program holds the folder. Links are
  // never followed. For the program's start: a killed run, and an updater that has ended, leave
  // their files behind. Failures are only noted in the debug log.
  static void SweepLeftovers();

 private:
  void Hold();

  UniqueFd hold_;
  // With its "/", once held.
  QString backupFolder_;
  QStringList copies_;
  QString unpackFolder_;
  QStringList downloads_;
  bool handedOver_ = false;
};

}  // namespace jov
