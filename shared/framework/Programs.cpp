#include "shared/framework/Programs.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include "platform/debuglog/DebugLog.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageRoute.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

const QString kError = QStringLiteral("error");

// The lower-case scheme of an address that may be opened, or the empty text.
QString OpenableScheme(const QUrl& url) {
  if (!url.isValid()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https") return url.host().isEmpty() ? QString() : scheme;
  if (scheme == u"mailto") return scheme;
  return {};
}

// The file's type and the types it is a kind of, in the order asked for a program.
QStringList TypesOf(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  return QStringList{type.name()} + type.allAncestors();
}

// An opener's failure arrives from the event loop after the call that started it has answered: it
// takes the road of that call's messages, whatever call runs by then.
IShell::OpenFailed OnTheStartersRoad(std::function<void()> tell) {
  return [road = MessageRoute::Capture(), tell = std::move(tell)](int) {
    const MessageRoute replay(road);
    tell();
  };
}

}  // namespace

void ExecProcess(const QStringList& command, const QString& directory, TProcessInformation& processInfo) {
  processInfo = TProcessInformation();
  if (command.isEmpty() || command.first().isEmpty()) {
    throw EOSError(ResStr("SEmptyCommandLine", "No program to start was given."));
  }
  processInfo.ProcessId = Shell().StartProcess(command.first(), command.mid(1), directory);
}

void ExecProgram(const QStringList& command, const QString& directory) {
  TProcessInformation info;
  ExecProcess(command, directory, info);
}

void StartProgram(const QStringList& command, const QString& directory) { ExecProgram(command, directory); }

QStringList SplitCommandLine(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

int ShellExecuteFile(const QString& operation, const QString& fileName, const QString& /*params*/,
                     const QString& directory) {
  // Documents take no parameters; programs are started with StartProgram.
  if (!operation.isEmpty() && operation.compare(u"open", Qt::CaseInsensitive) != 0)
    return kShellNoAssociation;
  if (fileName.isEmpty()) return kShellFileNotFound;
  const QDir base(directory.isEmpty() ? QDir::currentPath() : directory);
  // Always absolute, so the opener never reads the name as an option.
  const QString path = base.absoluteFilePath(fileName);
  if (!QFileInfo::exists(path)) return kShellFileNotFound;
  // The program is looked up where nobody waits on it; without one the user is told then. The box
  // arrives after the click, when the user may be typing elsewhere: it takes no keys.
  const bool started =
      Shell().Open({path, directory, TypesOf(path), QString()}, OnTheStartersRoad([] {
                     TJOVMessages::ShowNoticeMsg(TJOVMessageKind::Error, msg::kNotAnAssociatedFile,
                                                 msg::NotAnAssociatedFile());
                   }));
  return started ? kShellOk : kShellStartFailed;
}

void ShellOpenUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  const QUrl address(trimmed, QUrl::TolerantMode);
  const QString scheme = trimmed.startsWith(u'-') ? QString() : OpenableScheme(address);
  if (scheme.isEmpty()) {
    OutputDebugString(
        QStringLiteral("ShellOpenUrl: address refused (scheme \"%1\")").arg(address.scheme().left(32)));
    return;
  }
  const QString encoded = address.toString(QUrl::FullyEncoded);
  // However the browser is found missing, now or after the look-up, the same box tells it: one that
  // takes no keys.
  const auto noBrowser = [] {
    TJOVMessages::ShowNoticeMsg(TJOVMessageKind::Information, msg::kNoWebBrowser, msg::NoWebBrowser());
  };
  const OpenRequest request{
      encoded, QString(), {QStringLiteral("x-scheme-handler/") + scheme}, QStringLiteral("text/html")};
  if (!Shell().Open(request, OnTheStartersRoad(noBrowser))) noBrowser();
}

namespace detail {

QString ReadLocalMachineFolder(const MachineValueReader& read, const QString& key, const QString& name) {
  try {
    const std::optional<QString> value = read(key, name);
    if (!value || value->isEmpty()) return kError;
    QString folder = *value;
    return NormalizeFolder(folder) ? folder : kError;
  } catch (const std::exception&) {
    return kError;
  }
}

bool StartSibling(const MachineValueReader& read, const QString& key, const QString& name,
                  const QString& programFile) {
  const QString folder = ReadLocalMachineFolder(read, key, name);
  if (folder == kError) return false;
  // An argument vector: a folder with blanks stays one program path.
  StartProgram({folder + programFile}, folder);
  return true;
}

}  // namespace detail

}  // namespace jov
