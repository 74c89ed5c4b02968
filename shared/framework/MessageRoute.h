#pragma once

#include <QString>
#include <functional>

namespace jov {

// Where the messages go that a call shows without a screen to show them on: a server without a
// display keeps them for the client whose call it is. A call opens a scope with two roads: one for
// the messages shown while it runs, one for those of an action it started whose outcome arrives
// after it has answered (an opener's look-up). Such an action captures the second road when it starts
// and shows its message inside a scope of it, so that the message finds the client that started it,
// not whichever call runs then. Scopes nest, the innermost counts; a scope lives on one thread.
class MessageRoute {
 public:
  using Road = std::function<void(const QString& text)>;

  // now takes the messages shown during the scope; later is what Capture hands out. Either may be
  // empty: a message then has no road.
  MessageRoute(Road now, Road later);
  // Replays a captured road: it takes the messages and the captures alike.
  explicit MessageRoute(const Road& captured) : MessageRoute(captured, captured) {}
  ~MessageRoute();
  MessageRoute(const MessageRoute&) = delete;
  MessageRoute& operator=(const MessageRoute&) = delete;

  // The innermost scope's road for later; empty outside every scope.
  static Road Capture();
  // Hands the text to the innermost scope's road for now; false when there is none.
  static bool Deliver(const QString& text);

 private:
  Road now_;
  Road later_;
};

}  // namespace jov
