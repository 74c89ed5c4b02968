/*
 * Keeps the server's objects by path, each with its class name, creating client, per-client
 * reference counts and advised sinks, plus a weak index of registered paths by lower-cased class
 * name. Add gives the creator the first reference, and AddRef and Release move the counts. Once an
 * entry has no counts left, DestroyIfUnreferenced unlinks it, strips its path from the index, and
 * hands the object to onRemove or destroys it. It then calls onLastRelease if the table is empty.
 * DropClient runs the same check on every object a departed client touched.
 */
#include "platform/automation/ObjectTable.h"

#include <algorithm>

namespace jov::automation {

ObjectTable::~ObjectTable() {
  // Objects go without callbacks: the program is ending.
  onRemove = nullptr;
  onLastRelease = nullptr;
  // Objects may still call back into the table while they go.
  auto objects = std::move(objects_);
  // A moved-from std::map is valid but unspecified, so it is cleared to be sure it is empty.
  objects_.clear();
  objects.clear();
}

QString ObjectTable::Add(std::unique_ptr<QObject> object, const QString& progId, const QString& client) {
  QString tail = progId;
  tail.replace('.', '_');
  // Dots are not allowed in a bus object path element, so they become underscores: "A.B" with
  // nextId_ 7 gives "/objects/A_B_7". nextId_ only grows, so no path is given out twice.
  const QString path = QStringLiteral("/objects/%1_%2").arg(tail).arg(nextId_++);
  Entry entry;
  entry.object = std::move(object);
  entry.progId = progId;
  entry.creator = client;
  entry.refs.insert(client, 1);
  objects_.emplace(path, std::move(entry));
  return path;
}

QObject* ObjectTable::Find(const QString& path) const {
  auto it = objects_.find(path);
  return it == objects_.end() ? nullptr : it->second.object.get();
}

QString ObjectTable::PathOf(const QObject* object) const {
  for (const auto& [path, entry] : objects_)
    if (entry.object.get() == object) return path;
  return {};
}

QString ObjectTable::ProgIdOf(const QString& path) const {
  auto it = objects_.find(path);
  return it == objects_.end() ? QString() : it->second.progId;
}

QString ObjectTable::CreatorOf(const QString& path) const {
  auto it = objects_.find(path);
  return it == objects_.end() ? QString() : it->second.creator;
}

bool ObjectTable::AddRef(const QString& path, const QString& client) {
  auto it = objects_.find(path);
  if (it == objects_.end()) return false;
  // A client new to this object gets a count of 0 inserted, which becomes 1.
  ++it->second.refs[client];
  return true;
}

bool ObjectTable::Release(const QString& path, const QString& client) {
  auto it = objects_.find(path);
  if (it == objects_.end()) return false;
  auto ref = it->second.refs.find(client);
  if (ref == it->second.refs.end()) return false;
  // The client's entry is erased at zero, so an empty refs hash means no client holds the object.
  if (--ref.value() == 0) {
    it->second.refs.erase(ref);
    // A client without references keeps no sinks on the object.
    it->second.sinks.removeIf([&](const Sink& s) { return s.client == client; });
  }
  // If other clients still hold references, this returns at once.
  DestroyIfUnreferenced(path);
  return true;
}

void ObjectTable::DropClient(const QString& client) {
  // Paths are collected first, because DestroyIfUnreferenced erases entries and would break this
  // loop's iteration.
  QStringList touched;
  for (auto& [path, entry] : objects_) {
    const bool had = entry.refs.remove(client) > 0;
    const qsizetype sinks = entry.sinks.removeIf([&](const Sink& s) { return s.client == client; });
    if (had || sinks > 0) touched.append(path);
  }
  for (const QString& path : touched) DestroyIfUnreferenced(path);
}

bool ObjectTable::HasClient(const QString& client) const {
  for (const auto& [path, entry] : objects_)
    if (entry.refs.contains(client)) return true;
  return false;
}

void ObjectTable::DestroyIfUnreferenced(const QString& path) {
  auto it = objects_.find(path);
  if (it == objects_.end() || !it->second.refs.isEmpty()) return;
  // Unlink first: destroying the object may call back into the table.
  std::unique_ptr<QObject> object = std::move(it->second.object);
  objects_.erase(it);
  // The registration is weak: the path leaves every class's list, not just its own.
  for (QStringList& paths : active_) paths.removeAll(path);
  if (onRemove)
    onRemove(path, std::move(object));
  else
    object.reset();
  // onRemove may already hold the object, so this fires once the table is empty, not once objects
  // are gone.
  if (objects_.empty() && onLastRelease) onLastRelease();
}

// Class names are compared without regard to case, as when objects are created.
void ObjectTable::RegisterActive(const QString& progId, const QString& path) {
  QStringList& paths = active_[progId.toLower()];
  // Duplicates are skipped, so each list keeps the order of first registration, oldest first.
  if (!paths.contains(path)) paths.append(path);
}

void ObjectTable::RevokeActive(const QString& progId, const QString& path) {
  auto it = active_.find(progId.toLower());
  if (it != active_.end()) it->removeAll(path);
}

QString ObjectTable::ActivePath(const QString& progId) const {
  // value(0) on an empty or missing list yields an empty string.
  return active_.value(progId.toLower()).value(0);
}

QString ObjectTable::ActivePathFor(const QString& progId, const QString& client) const {
  const QStringList paths = active_.value(progId.toLower());
  for (const QString& path : paths) {
    auto it = objects_.find(path);
    if (it != objects_.end() && it->second.refs.contains(client)) return path;
  }
  // For example, paths [p1, p2] with the client holding only p2 gives p2; holding neither gives
  // p1.
  return paths.value(0);
}

quint32 ObjectTable::Advise(const QString& path, const QString& client, const QString& sinkPath) {
  auto it = objects_.find(path);
  // The limit counts the client's sinks over all objects, not just this one. Cookies start at 1,
  // so 0 can mean failure.
  if (it == objects_.end() || SinkCount(client) >= kMaxSinksPerClient) return 0;
  const quint32 cookie = nextCookie_++;
  it->second.sinks.append({cookie, client, sinkPath});
  return cookie;
}

int ObjectTable::SinkCount(const QString& client) const {
  int count = 0;
  for (const auto& [path, entry] : objects_)
    count += static_cast<int>(std::count_if(entry.sinks.begin(), entry.sinks.end(),
                                            [&](const Sink& s) { return s.client == client; }));
  return count;
}

bool ObjectTable::Unadvise(const QString& path, const QString& client, quint32 cookie) {
  auto it = objects_.find(path);
  if (it == objects_.end()) return false;
  // Matching the client too means one client cannot remove another's sink by guessing its cookie.
  return it->second.sinks.removeIf([&](const Sink& s) { return s.cookie == cookie && s.client == client; }) >
         0;
}

QList<ObjectTable::Sink> ObjectTable::Sinks(const QString& path) const {
  auto it = objects_.find(path);
  return it == objects_.end() ? QList<Sink>() : it->second.sinks;
}

}  // namespace jov::automation
