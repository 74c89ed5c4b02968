#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/Exception.h"

namespace jov {

// What to open, and how the program for it is found. The look-up asks the desktop for the default
// program of each of Types in turn (a MIME type or "x-scheme-handler/<scheme>"): the first that has one
// opens Target through the desktop's opener, in Folder (the caller's current folder when empty). With
// none, the default program of FallbackType, if any, is started on Target itself. No types: the
// opener is started without a look-up.
struct OpenRequest {
  QString target{};  // an absolute file path or an address
  QString folder{};
  QStringList types{};
  QString fallbackType{};
};

// Process starts and desktop opens of both programs. Programs are started with an argument
// vector, never through a command interpreter. Tests install their own with ScopedShell.
class IShell {
 public:
  virtual ~IShell() = default;

  // Starts Program with Arguments in Folder (the caller's current folder when empty) and does not
  // wait for it. Returns the process id; raises EOSError with the system's text when it cannot start.
  virtual qint64 StartProcess(const QString& program, const QStringList& arguments,
                              const QString& folder) = 0;

  // Called from the event loop when an opener fails soon after it started (no program for the
  // target, or the program it chose cannot start): its exit status, kNoProgram when the look-up found
  // no program at all.
  using OpenFailed = std::function<void(int exitStatus)>;
  static constexpr int kNoProgram = 254;

  // Hands Request's target to the desktop's opener, after the look-up it asks for. False when the
  // target is refused or the opener could not be started; everything later goes to onFailure. Never
  // waits on another process.
  virtual bool Open(const OpenRequest& request, OpenFailed onFailure) = 0;
};

// The shell in use: the system's, unless a ScopedShell replaced it.
IShell& Shell();

// Replaces the shell for its lifetime (tests); the previous one comes back afterwards.
class ScopedShell {
 public:
  explicit ScopedShell(IShell& shell);
  ~ScopedShell();
  ScopedShell(const ScopedShell&) = delete;
  ScopedShell& operator=(const ScopedShell&) = delete;

 private:
  IShell* previous_;
};

// The shell of a Linux desktop: processes through fork and exec, opens through xdg-open, default
// programs from xdg-mime, desktop entries started with gio. The look-up and the opener run in a
// watcher process in a session of its own: nothing of the caller waits on them, and a hang-up of the
// caller's terminal or process group does not reach what was opened, which outlives the program. The
// opener is watched for a failure for kOpenWatchMs once the look-up is done.
class SystemShell : public IShell {
 public:
  qint64 StartProcess(const QString& program, const QStringList& arguments, const QString& folder) override;
  bool Open(const OpenRequest& request, OpenFailed onFailure) override;

  // An opener fails at once when it finds no program; later it may be the opened program itself,
  // whose exit is none of our business.
  static constexpr int kOpenWatchMs = 5000;
  // The look-up's programs (xdg-mime is a script that runs dozens) together get this long; one that
  // takes longer counts as no program.
  static constexpr int kLookupMs = 30000;
};

}  // namespace jov
