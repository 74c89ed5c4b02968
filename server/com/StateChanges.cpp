/*
 * Collects which project ids one call changed, using a vector of open frames that every frame of
 * the thread shares. A frame begun at the top frame's outgoing call depth joins that frame's
 * owner, so nested frames pool their ids into the outermost, which Takes them.
 */
#include "server/com/StateChanges.h"

#include <algorithm>
#include <utility>

#include "platform/automation/Bus.h"

namespace jov {

TStateChanges::TStateChanges(std::vector<TStateChanges*>& open)
    : open_(open), owner_(this), depth_(automation::OutgoingCallDepth()) {
  // Copying the enclosing frame's owner, not the enclosing frame itself, keeps a frame nested at
  // any depth pointing at the outermost one.
  if (TStateChanges* enclosing = Current(open)) owner_ = enclosing->owner_;
  open_.push_back(this);
}

TStateChanges::~TStateChanges() {
  const auto at = std::find(open_.begin(), open_.end(), this);
  if (at != open_.end()) open_.erase(at);
}

TStateChanges* TStateChanges::Current(const std::vector<TStateChanges*>& open) {
  // Frames of one call nest without a wait between them; a call served during a wait runs deeper.
  if (open.empty() || open.back()->depth_ != automation::OutgoingCallDepth()) return nullptr;
  return open.back();
}

void TStateChanges::Add(const QString& projectFileId, Refresh refresh) {
  if (projectFileId.isEmpty()) return;
  Changed& changed = owner_->changed_;
  if (changed.every.contains(projectFileId, Qt::CaseInsensitive)) return;
  if (refresh == Refresh::Others) {
    if (!changed.others.contains(projectFileId, Qt::CaseInsensitive)) changed.others.append(projectFileId);
    return;
  }
  // Every outweighs Others: with others ["a"], Add("A") leaves others empty and every ["A"]; a
  // later Others change for "a" is then ignored.
  changed.others.removeIf(
      [&](const QString& id) { return id.compare(projectFileId, Qt::CaseInsensitive) == 0; });
  changed.every.append(projectFileId);
}

TStateChanges::Changed TStateChanges::Take() { return std::exchange(changed_, {}); }

}  // namespace jov
