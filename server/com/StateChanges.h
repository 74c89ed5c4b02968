#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace jov {

// The projects whose state one call changed, so that their openings hear of it once, when the call
// ends. Every frame of a call holds one: a frame nested in the same call (a method that calls
// another through the interface) adds to its outermost frame's, while a call of another client that
// runs as this one waits on a peer (inside a nested event loop) collects its own.
class TStateChanges {
 public:
  // Joins the innermost open collection when it belongs to the same call, else starts one.
  explicit TStateChanges(std::vector<TStateChanges*>& open);
  ~TStateChanges();
  TStateChanges(const TStateChanges&) = delete;
  TStateChanges& operator=(const TStateChanges&) = delete;

  // The collection that a change made now belongs to; nullptr when no frame of this call is open.
  static TStateChanges* Current(const std::vector<TStateChanges*>& open);
  // Adds to the call's outermost collection.
  void Add(const QString& projectFileId);
  // True for the collection of the call's outermost frame: the one that refreshes.
  bool Outermost() const { return owner_ == this; }
  // The ids added so far, each once without regard to case; none are left afterwards.
  QStringList Take();

 private:
  std::vector<TStateChanges*>& open_;
  TStateChanges* owner_;
  int depth_;  // the thread's outgoing call depth when the frame began
  QStringList ids_;
};

}  // namespace jov
