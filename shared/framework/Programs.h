#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/shell/Shell.h"

namespace jov {

// What is known of a started process.
struct TProcessInformation {
  qint64 ProcessId = 0;
};

// Command: the program (a path, or a name looked up in PATH) followed by its arguments. The program
// starts in Directory (the caller's current folder when empty) and is not waited for. A failed start
// raises EOSError with the system's error text.
void ExecProcess(const QStringList& command, const QString& directory, TProcessInformation& processInfo);
void ExecProgram(const QStringList& command, const QString& directory);
void StartProgram(const QStringList& command, const QString& directory);

// Splits a command line as stored in the registry into the program and its arguments: blanks
// separate them except inside double quotes. Nothing in it is interpreted by a shell.
QStringList SplitCommandLine(const QString& commandLine);

// Result codes of ShellExecuteFile: above 32 on success.
constexpr int kShellOk = 42;
constexpr int kShellFileNotFound = 2;
constexpr int kShellNoAssociation = 31;
constexpr int kShellStartFailed = 0;

// Opens FileName (relative to Directory when it is relative) with the desktop's program for its
// type. Operation "open" or empty; another operation has no program (31). A missing file gives 2, an
// opener that would not start 0, a started one 42. The program is looked up after the call returns:
// without one for the type, message 2800 tells the user then, through the message road of the call
// that opened (MessageRoute). Raises nothing.
int ShellExecuteFile(const QString& operation, const QString& fileName, const QString& params,
                     const QString& directory);

// Opens a web or mail address (http, https, mailto) with the desktop's program for it, else with
// the program for HTML pages; without one, message 1709 tells the user once the look-up, made after
// the call returns, finds none (through the message road of the call that opened, as above). Any
// other address is refused with a debugger-output line.
void ShellOpenUrl(const QString& url);

// Finds the two sibling programs of the office suite through the machine's registry and starts them.
class TExecuteExternal {
 public:
  // The folder named by the text value Name of Key in the machine's registry, normalised with a
  // trailing "/", or "error" when the key or value is missing or empty, the folder does not exist,
  // or reading fails.
  static QString ReadLocalMachineString(const QString& key, const QString& name);
  // False when the program's folder is unknown; a failed start raises EOSError.
  static bool StartPellora();
  static bool StartRundmark();
};

namespace detail {

// A value of the machine's registry; nothing when the key or value does not exist.
using MachineValueReader = std::function<std::optional<QString>(const QString& key, const QString& name)>;

QString ReadLocalMachineFolder(const MachineValueReader& read, const QString& key, const QString& name);
bool StartSibling(const MachineValueReader& read, const QString& key, const QString& name,
                  const QString& programFile);

}  // namespace detail

}  // namespace jov
