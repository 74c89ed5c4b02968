#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace jov {

// Turns SIGTERM, SIGINT and SIGHUP (a session that ends, a `kill`, Ctrl+C or a closed terminal)
// into a call on the event loop, so the program can close its window the normal way and save the
// project instead of dying with it. One at a time. The call is made once: a later signal finds the
// end under way and changes nothing, also after this goes, so that the rest of the program's end
// is not cut short. Without a call the signals' earlier handlers come back when it goes.
class TerminationRequest : public QObject {
  Q_OBJECT
 public:
  explicit TerminationRequest(std::function<void()> onRequest);
  ~TerminationRequest() override;
  TerminationRequest(const TerminationRequest&) = delete;
  TerminationRequest& operator=(const TerminationRequest&) = delete;

 private:
  void Arrived();

  std::function<void()> onRequest_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool asked_ = false;
};

// Ploverk's answer to a termination request: running transfers stop, open dialogs close as
// cancelled, the main window saves and closes its project, and the program ends.
void EndOnTerminationRequest();

}  // namespace jov
