#include "shared/framework/MessageRoute.h"

#include <vector>

namespace jov {
namespace {

thread_local std::vector<const MessageRoute*> g_scopes;  // innermost last

}  // namespace

MessageRoute::MessageRoute(Road now, Road later) : now_(std::move(now)), later_(std::move(later)) {
  g_scopes.push_back(this);
}

MessageRoute::~MessageRoute() { std::erase(g_scopes, this); }

MessageRoute::Road MessageRoute::Capture() { return g_scopes.empty() ? Road() : g_scopes.back()->later_; }

bool MessageRoute::Deliver(const QString& text) {
  if (g_scopes.empty() || !g_scopes.back()->now_) return false;
  // A copy: the road may end the scope that holds it.
  const Road road = g_scopes.back()->now_;
  road(text);
  return true;
}

}  // namespace jov
