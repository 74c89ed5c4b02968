#include "desktop/forms/TerminationRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <iterator>

#include <QSocketNotifier>

#include "platform/debuglog/DebugLog.h"
#include "shared/framework/ProgramEnd.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

int g_fds[2] = {-1, -1};
// Ctrl+C in the starting terminal asks as a session's end does: the project is saved first.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kSignals)]{};

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Only a write is safe here; the event loop does the rest.
  [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
  errno = saved;
}

extern "C" void OnSignalWhileEnding(int) {}

}  // namespace

TerminationRequest::TerminationRequest(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
    OutputDebugString(QStringLiteral("Termination signals are not caught: no socket pair"));
    g_fds[0] = g_fds[1] = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationRequest::Arrived);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationRequest::~TerminationRequest() {
  if (g_fds[0] < 0) return;
  // A handler rather than SIG_IGN: a program started from here gets the default action again.
  struct sigaction ending {};
  ending.sa_handler = OnSignalWhileEnding;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], asked_ ? &ending : &g_previous[i], nullptr);
  notifier_.reset();
  ::close(g_fds[0]);
  ::close(g_fds[1]);
  g_fds[0] = g_fds[1] = -1;
}

void TerminationRequest::Arrived() {
  char bytes[16];
  while (::read(g_fds[1], bytes, sizeof bytes) > 0) {
  }
  if (asked_) return;
  asked_ = true;
  OutputDebugString(QStringLiteral("Termination asked for by a signal: closing the window"));
  if (onRequest_) onRequest_();
}

void EndOnTerminationRequest() {
  // A transfer that waits on the network would hold the program up to its deadline.
  TJovHttp::CancelAll();
  ProgramEnd::EndNow();
}

}  // namespace jov
