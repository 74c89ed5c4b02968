/*
 * Keeps page commands in arrival order, each under a serial number from a counter that only grows.
 * A number taken from Snapshot therefore names the same command until Take removes it.
 */
#include "server/com/CommandQueue.h"

#include "platform/Exception.h"

namespace jov {
namespace {

bool SameText(const QString& a, const QString& b) {
  // Both sides are lowered before the locale-aware compare, so "ABC" and "abc" are equal.
  return QString::localeAwareCompare(a.toLower(), b.toLower()) == 0;
}

}  // namespace

bool TCommandObj::IsEqual(const TCommandObj& other) const {
  return SameText(Application, other.Application) && SameText(ProjectFileId, other.ProjectFileId) &&
         SameText(NodeId, other.NodeId) && SameText(Command, other.Command) &&
         SameText(Parameters, other.Parameters);
}

bool TCommandQueue::Append(std::unique_ptr<TCommandObj> command) {
  // Only the last command is compared: an equal one further up does not stop the append.
  if (!items_.empty() && items_.back().command->IsEqual(*command)) return false;
  // Serials start at 1 and are never reused.
  items_.push_back({nextSerial_++, std::move(command)});
  return true;
}

QList<TCommandQueue::Waiting> TCommandQueue::Snapshot() const {
  QList<Waiting> result;
  for (const Item& item : items_) result.append({item.serial, item.command->Application});
  return result;
}

// Searches linearly by serial; an unknown or already taken number gives nullptr.
std::unique_ptr<TCommandObj> TCommandQueue::Take(quint64 serial) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->serial != serial) continue;
    std::unique_ptr<TCommandObj> command = std::move(it->command);
    items_.erase(it);
    return command;
  }
  return nullptr;
}

const TCommandObj& TCommandQueue::At(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  // The list has no indexing, so the element is reached by walking index steps from the front.
  return *std::next(items_.begin(), index)->command;
}

}  // namespace jov
