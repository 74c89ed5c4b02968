#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace jov::automation {

// What a running object table and COM reference counting gave the server: objects made for
// clients, references counted per client connection (its unique bus name), a weak registration of
// the running application object, and the event sinks each client advised. A client that leaves
// gives back every reference and sink it held.
class ObjectTable {
 public:
  struct Sink {
    quint32 cookie = 0;
    QString client;    // unique bus name of the connection that exported the sink
    QString sinkPath;  // object path of the sink on that connection
  };

  // Called after the last reference to the last object is gone.
  std::function<void()> onLastRelease;
  // Receives an object that lost its last reference (to unexport it and destroy it when safe);
  // without it the object is destroyed at once.
  std::function<void(const QString& path, std::unique_ptr<QObject> object)> onRemove;

  ObjectTable() = default;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;
  ~ObjectTable();

  // Takes ownership; the creating client holds the first reference.
  QString Add(std::unique_ptr<QObject> object, const QString& progId, const QString& client);
  QObject* Find(const QString& path) const;
  QString PathOf(const QObject* object) const;
  QString ProgIdOf(const QString& path) const;
  // The client whose CreateObject made the object; empty for an unknown path.
  QString CreatorOf(const QString& path) const;

  // A further reference of a client to an existing object.
  bool AddRef(const QString& path, const QString& client);
  // Gives one reference back; false when the client held none.
  bool Release(const QString& path, const QString& client);
  // Gives back every reference and sink of a client that left the bus.
  void DropClient(const QString& client);
  bool HasClient(const QString& client) const;
  int LiveObjectCount() const { return static_cast<int>(objects_.size()); }

  // The weak running-object registration: it does not keep an object alive. Every live object of a
  // class stays registered until it goes, so that one client's release never hides another's.
  void RegisterActive(const QString& progId, const QString& path);
  void RevokeActive(const QString& progId, const QString& path);
  // The oldest registered object of the class; empty when none.
  QString ActivePath(const QString& progId) const;
  QStringList ActivePaths(const QString& progId) const { return active_.value(progId.toLower()); }
  // The oldest registered object of the class that the client holds a reference to, else the
  // oldest of all.
  QString ActivePathFor(const QString& progId, const QString& client) const;

  // Each sink costs every event of its object a call: one client's are bounded in number.
  static constexpr int kMaxSinksPerClient = 32;
  // The new sink's cookie; 0 for an unknown object or a client that has kMaxSinksPerClient sinks.
  quint32 Advise(const QString& path, const QString& client, const QString& sinkPath);
  // The sinks the client has on all objects.
  int SinkCount(const QString& client) const;
  bool Unadvise(const QString& path, const QString& client, quint32 cookie);
  // A copy: sinks may come and go while events are delivered.
  QList<Sink> Sinks(const QString& path) const;

 private:
  struct Entry {
    std::unique_ptr<QObject> object;
    QString progId;
    QString creator;
    QHash<QString, int> refs;  // client -> count
    QList<Sink> sinks;
  };
  void DestroyIfUnreferenced(const QString& path);

  std::map<QString, Entry> objects_;
  QHash<QString, QStringList> active_;  // progId in lower case -> paths, oldest first
  quint64 nextId_ = 1;
  quint32 nextCookie_ = 1;
};

}  // namespace jov::automation
