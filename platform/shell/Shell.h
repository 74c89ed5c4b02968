#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/Exception.h"

namespace jov {

// Process starts and desktop opens of both programs. Programs are started with an argument
// vector, never through a command interpreter. Tests install their own with ScopedShell.
class IShell {
 public:
  virtual ~IShell() = default;

  // Starts Program with Arguments in Folder (the caller's current folder when empty) and does not
  // wait for it. Returns the process id; raises EOSError with the system's text when it cannot start.
  virtual qint64 StartProcess(const QString& program, const QStringList& arguments,
                              const QString& folder) = 0;

  // The desktop entry (for example "firefox.desktop") that opens a MIME type or a URL scheme
  // ("x-scheme-handler/https") by default; empty when there is none.
  virtual QString DefaultHandler(const QString& mimeType) = 0;

  // Called from the event loop when an opener that started ends with a failure soon after (no
  // program for the type, or the program it chose cannot start): its exit status.
  using OpenFailed = std::function<void(int exitStatus)>;

  // Hands an absolute file path or an address to the desktop's opener. False when the opener
  // could not be started; a later failure goes to onFailure.
  virtual bool Open(const QString& target, const QString& folder, OpenFailed onFailure) = 0;

  // Starts the program of a desktop entry with one file or address. False when it could not start;
  // a later failure goes to onFailure.
  virtual bool OpenWith(const QString& desktopEntry, const QString& target, OpenFailed onFailure) = 0;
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
// handlers from xdg-mime, desktop entries started with gio. An opener is watched for a failure for
// kOpenWatchMs without anybody waiting on it; it is never the program's child, so it and what it
// opened outlive the program.
class SystemShell : public IShell {
 public:
  qint64 StartProcess(const QString& program, const QStringList& arguments, const QString& folder) override;
  QString DefaultHandler(const QString& mimeType) override;
  bool Open(const QString& target, const QString& folder, OpenFailed onFailure) override;
  bool OpenWith(const QString& desktopEntry, const QString& target, OpenFailed onFailure) override;

  // An opener fails at once when it finds no program; later it may be the opened program itself,
  // whose exit is none of our business.
  static constexpr int kOpenWatchMs = 5000;
};

}  // namespace jov
