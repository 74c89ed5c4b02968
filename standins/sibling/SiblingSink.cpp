/*
 * Answers the workflow server's events for a sibling program. Every handler first passes through
 * Received, which records one line and reports whether that event is listed to fail. A failing
 * event returns the incoming value unchanged, and over D-Bus the caller also gets an error reply.
 * Otherwise the handler answers from the options that Parse built from "--name=value" arguments.
 * Record hands each line to onRecord when it is set, or else appends it to the record file.
 */
#include "standins/sibling/SiblingSink.h"

#include <QDBusError>
#include <QFile>

#include "platform/Exception.h"

namespace jov::sibling {
namespace {

// Booleans appear as "1" or "0" both in recorded lines and in the listed arguments.
QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

TSiblingOptions TSiblingOptions::Parse(const QStringList& arguments) {
  TSiblingOptions options;
  for (const QString& argument : arguments) {
    // The split is at the first '=' only, so "--record=a=b" names the file "a=b", and a bare
    // "--handle-all" gives an empty value.
    const QString name = argument.section(QLatin1Char('='), 0, 0);
    const QString value = argument.section(QLatin1Char('='), 1);
    if (name == u"--application") {
      options.application = value;
    } else if (name == u"--record") {
      options.recordFile = value;
    } else if (name == u"--handle-all") {
      options.handleAll = true;
    } else if (name == u"--ok") {
      // Only "--ok=1" gives 1. Any other value, including a bare "--ok", gives 0, so okAnswer
      // stays -1 only when the option is absent.
      options.okAnswer = value == u"1" ? 1 : 0;
    } else if (name == u"--user-data") {
      options.userDataFile = value;
    } else if (name == u"--add-file") {
      options.addFile = value;
    } else if (name == u"--fail") {
      // Empty items are skipped, so "--fail=A,,B" adds just A and B.
      for (const QString& event : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.failEvents.insert(event);
    } else {
      throw Exception(QStringLiteral("Unknown argument: %1").arg(argument));
    }
  }
  return options;
}

TSiblingSink::TSiblingSink(TSiblingOptions options, QObject* parent)
    : TWFApplicationComEventsSink(parent), options_(std::move(options)) {}

void TSiblingSink::Record(const QString& line) {
  // A set onRecord replaces file writing entirely.
  if (onRecord) {
    onRecord(line);
    return;
  }
  if (options_.recordFile.isEmpty()) return;
  QFile file(options_.recordFile);
  // The file is opened and closed for each line; if it cannot be opened, the line is dropped
  // without notice.
  if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write((line + QLatin1Char('\n')).toUtf8());
}

bool TSiblingSink::Received(const QString& event, const QStringList& args) {
  // With application "tax", a refresh of "p1" is recorded as "tax:OnRefresh(p1)".
  Record(QStringLiteral("%1:%2(%3)").arg(options_.application, event, args.join(QLatin1Char(','))));
  if (!options_.failEvents.contains(event)) return false;
  // sendErrorReply is valid only while a D-Bus call is being served; a direct call still gets
  // true, with no reply sent.
  if (calledFromDBus())
    sendErrorReply(QDBusError::Failed, QStringLiteral("%1 failed in %2.").arg(event, options_.application));
  return true;
}

bool TSiblingSink::OnExecuteCommand(const QString& Application, const QString& projectFileId,
                                    const QString& NodeId, const QString& Command, const QString& Parameter,
                                    bool Handled) {
  if (Received(QStringLiteral("OnExecuteCommand"),
               {Application, projectFileId, NodeId, Command, Parameter, Flag(Handled)}))
    return Handled;
  // The match ignores case, and an empty application name never matches anything.
  const bool mine =
      !options_.application.isEmpty() && Application.compare(options_.application, Qt::CaseInsensitive) == 0;
  // A Handled that arrives true is never turned back to false.
  return Handled || mine || options_.handleAll;
}

void TSiblingSink::OnRefresh(const QString& projectFileId) {
  Received(QStringLiteral("OnRefresh"), {projectFileId});
}

bool TSiblingSink::OnIsApplicationRunning(const QString& Application, bool IsRunning) {
  if (Received(QStringLiteral("OnIsApplicationRunning"), {Application, Flag(IsRunning)})) return IsRunning;
  return IsRunning || (!options_.application.isEmpty() &&
                       Application.compare(options_.application, Qt::CaseInsensitive) == 0);
}

QString TSiblingSink::OnRequestingUserDataFilename(const QString& projectFileId) {
  // A failing request answers an empty file name.
  if (Received(QStringLiteral("OnRequestingUserDataFilename"), {projectFileId})) return {};
  return options_.userDataFile;
}

bool TSiblingSink::OnOkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                                        const QString& projectFileId, bool IsOK) {
  if (Received(QStringLiteral("OnOkToExecuteCommand"), {BrowserId, ProgramName, projectFileId, Flag(IsOK)}))
    return IsOK;
  // -1 passes IsOK through unchanged; 0 or 1 overrides it.
  return options_.okAnswer < 0 ? IsOK : options_.okAnswer == 1;
}

bool TSiblingSink::OnAddFile(const QString& BrowserId, const QString& ProjectId, bool Handled,
                             QString& FileName, QString& FileDescription, bool& AsLink, bool& FileAdded) {
  if (Received(QStringLiteral("OnAddFile"), {BrowserId, ProjectId, Flag(Handled)})) return Handled;
  // Without --add-file the output parameters are left untouched.
  if (options_.addFile.isEmpty()) return Handled;
  FileName = options_.addFile;
  FileDescription = QStringLiteral("added by ") + options_.application;
  AsLink = true;
  FileAdded = true;
  return true;
}

}  // namespace jov::sibling
