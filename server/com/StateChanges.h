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
  // Who hears of a change: every opening of the state, or every other than the one that made it,
  // whose page shows the change already.
  enum class Refresh { Every, Others };
  // The ids added so far, each once without regard to case: those whose every opening hears of
  // it, and those whose other openings only.
  struct Changed {
    QStringList every;
    QStringList others;
  };
  // Adds to the call's outermost collection; a change for every opening outweighs one for the others.
  void Add(const QString& projectFileId, Refresh refresh = Refresh::Every);
  // True for the collection of the call's outermost frame: the one that refreshes.
  bool Outermost() const { return owner_ == this; }
  // What was added so far; nothing is left afterwards.
  Changed Take();

 private:
  std::vector<TStateChanges*>& open_;
  TStateChanges* owner_;
  int depth_;  // the thread's outgoing call depth when the frame began
  Changed changed_;
};

}  // namespace jov
