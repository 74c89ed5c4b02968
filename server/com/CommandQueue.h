#pragma once

#include <QList>
#include <QString>
#include <list>
#include <memory>

namespace jov {

// A page command for a program of the office; Application is empty for a command of the client itself.
class TCommandObj {
 public:
  TCommandObj(QString application, QString projectFileId, QString nodeId, QString command, QString parameters)
      : Application(std::move(application)),
        ProjectFileId(std::move(projectFileId)),
        NodeId(std::move(nodeId)),
        Command(std::move(command)),
        Parameters(std::move(parameters)) {}

  // All five fields equal, each without regard to case.
  bool IsEqual(const TCommandObj& other) const;

  const QString Application;
  const QString ProjectFileId;
  const QString NodeId;
  const QString Command;
  const QString Parameters;
};

// Commands waiting for their program, oldest first. Each queued command gets a serial number, so
// that a caller that made an outgoing call meanwhile finds it again by number, never by position.
class TCommandQueue {
 public:
  struct Waiting {
    quint64 serial;
    QString application;
  };

  // Appends the command unless the last queued command is equal to it; true when appended.
  bool Append(std::unique_ptr<TCommandObj> command);
  // The waiting commands as they stand now, oldest first.
  QList<Waiting> Snapshot() const;
  // Takes the command with that number out of the queue; nullptr when it is not there.
  std::unique_ptr<TCommandObj> Take(quint64 serial);
  bool IsEmpty() const { return items_.empty(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TCommandObj& At(int index) const;

 private:
  struct Item {
    quint64 serial;
    std::unique_ptr<TCommandObj> command;
  };
  std::list<Item> items_;
  quint64 nextSerial_ = 1;
};

}  // namespace jov
