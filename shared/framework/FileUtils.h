#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace jov {

// The characters no file name may hold, in this order: \ / : * ? " < > |
extern const QString kInvalidFileNameChars;

// Folder with one '/' at its end.
QString WithSeparator(const QString& folder);

// The extension with its dot, after the last separator of either kind ('/' or '\\'); empty without one.
QString ExtractFileExt(const QString& fileName);

// A name that can be created as one file: 1 to 255 characters and at most 255 bytes in UTF-8,
// none of the invalid characters, no NUL, not "." or "..". With a Folder, the folder, a separator
// and the name together hold at most 260 characters.
bool IsValidFileName(const QString& name, const QString& folder = QString());

// The trimmed Name without the invalid characters (and NUL).
QString RemoveInvalidFileNameChars(const QString& name);

// Replaces the first %NAME% of Path by the value of the environment variable NAME (empty when it
// is not set). False, and Path unchanged, without two "%".
bool ExpandEnvironmentVariable(QString& path);

// Makes Path an existing folder's absolute path with a trailing "/": trimmed, one environment
// variable expanded, relative paths taken from the current folder, the empty text as the current
// folder. A folder that does not exist gives the empty text and False.
bool NormalizeFolder(QString& path);

// Fills List, which becomes sorted (without regard to case, ties by exact text), with the files of
// Folder whose names match one of the ";"-separated IncludeMasks and none of the ExcludeMasks.
// Masks use "*" and "?", match without regard to case, and "*.*" matches every name. Hidden files
// (names starting with "."), folders and special files are not listed. Entries are bare names, or
// Folder + "/" + name with FullPath; an entry already in List is not added twice. With Recursive,
// every sub-folder that is not hidden is searched as well. Unreadable folders are skipped.
void FindFiles(const QString& folder, const QString& includeMasks, const QString& excludeMasks,
               QStringList& list, bool fullPath, bool recursive);

// Splits a mask text by the class library's delimited-text rules: items end at ";" or at a blank
// outside double quotes; a quoted item keeps its blanks and ";", with "" standing for one quote.
QStringList SplitMasks(const QString& text);

// True when Name matches the file mask without regard to case.
bool MatchesFileMask(const QString& name, const QString& mask);

// MatchesFileMask with the mask prepared once, for matching many names against it.
class FileMask {
 public:
  explicit FileMask(const QString& mask);
  bool Matches(const QString& name) const;

 private:
  bool any_ = false;
  QList<uint> mask_;
};

// The questions before a deletion: to the trash, for good, or for good after the trash refused the
// path (another file system without a trash of its own, say).
enum class DeleteQuestion { ToTrash, Permanently, TrashRefused };

// Asks whether Path may be deleted; tests and the programs may install their own.
using DeleteConfirmation = std::function<bool(const QString& path, DeleteQuestion question)>;

class TFileUtils {
 public:
  // Deletes a file or a folder with everything in it: moved to the trash when ToRecycleBin and the
  // trash takes it, deleted otherwise. Refuses the empty path, "/" and the home folder; a symbolic
  // link is removed itself, never followed. With Confirm the user is asked first, and asked again
  // before a path the trash refused is deleted for good; NotAborted is False when the user
  // declined. True when everything was deleted. Raises nothing.
  static bool DeleteByShell(bool toRecycleBin, const QString& path, bool& notAborted, bool confirm);
  // Deletes the file, or the link itself, at a path given as the bytes the file system holds, for a
  // name that is not valid in the file-name encoding: no text path reaches it, and the trash takes
  // only those. So the user is asked about deleting for good, with the path shown as Shown. Refuses
  // a folder. NotAborted is False when the user declined. True when the file was deleted.
  static bool DeleteNativeFile(const QByteArray& path, const QString& shown, bool& notAborted);

  // Replaces the question of DeleteByShell(Confirm) for its lifetime.
  class ScopedDeleteConfirmation {
   public:
    explicit ScopedDeleteConfirmation(DeleteConfirmation confirmation);
    ~ScopedDeleteConfirmation();
    ScopedDeleteConfirmation(const ScopedDeleteConfirmation&) = delete;
    ScopedDeleteConfirmation& operator=(const ScopedDeleteConfirmation&) = delete;

   private:
    DeleteConfirmation previous_;
  };
};

bool ShellDelete(bool toRecycleBin, const QString& path);
bool ShellDeleteWithConfirmation(bool toRecycleBin, const QString& path, bool& notAborted);

}  // namespace jov
