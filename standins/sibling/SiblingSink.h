#pragma once

#include <QDBusContext>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "server/contract/WFApplicationComEventsSink.h"

namespace jov::sibling {

// How a stand-in sibling program answers the server's events.
struct TSiblingOptions {
  QString application;       // reports itself running for this name and handles its commands
  QString recordFile;        // every event received is appended here as one line
  bool handleAll = false;    // handles every command, whatever program it names
  int okAnswer = -1;         // OnOkToExecuteCommand: -1 leaves the value as it came, else 0 or 1
  QString userDataFile;      // the answer to OnRequestingUserDataFilename
  QString addFile;           // when set, OnAddFile handles the request and adds this file
  QSet<QString> failEvents;  // events answered with an error

  // "--application=NAME --record=FILE --handle-all --ok=0|1 --user-data=FILE --add-file=NAME
  //  --fail=EVENT[,EVENT]"; unknown arguments raise jov::Exception.
  static TSiblingOptions Parse(const QStringList& arguments);
};

// The sink of a stand-in sibling program: answers by its options and records each event as
// "<application>:<event>(<arg>,<arg>...)".
class TSiblingSink : public TWFApplicationComEventsSink, protected QDBusContext {
  Q_OBJECT
 public:
  explicit TSiblingSink(TSiblingOptions options, QObject* parent = nullptr);

  // Receives every recorded line; by default each line is appended to the record file.
  std::function<void(const QString& line)> onRecord;
  void Record(const QString& line);

  bool OnExecuteCommand(const QString& Application, const QString& projectFileId, const QString& NodeId,
                        const QString& Command, const QString& Parameter, bool Handled) override;
  void OnRefresh(const QString& projectFileId) override;
  bool OnIsApplicationRunning(const QString& Application, bool IsRunning) override;
  QString OnRequestingUserDataFilename(const QString& projectFileId) override;
  bool OnOkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                            const QString& projectFileId, bool IsOK) override;
  bool OnAddFile(const QString& BrowserId, const QString& ProjectId, bool Handled, QString& FileName,
                 QString& FileDescription, bool& AsLink, bool& FileAdded) override;

  TSiblingOptions& Options() { return options_; }

 private:
  // Records the event; true when the event is to fail (the error reply is then sent).
  bool Received(const QString& event, const QStringList& args);
  TSiblingOptions options_;
};

}  // namespace jov::sibling
