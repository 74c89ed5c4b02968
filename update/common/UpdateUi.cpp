/*
 * Keeps the installed windows in one process-wide pointer. Each ScopedUpdateUi restores the
 * previous pointer when it ends, so installs nest, and UpdateUi aborts when no windows are
 * installed.
 */
#include "update/common/UpdateUi.h"

#include <QtGlobal>

namespace jov {
namespace {

IUpdateUi*& Current() {
  static IUpdateUi* current = nullptr;
  return current;
}

}  // namespace

IUpdateUi& UpdateUi() {
  if (!Current()) qFatal("No windows for the online updates are installed");
  return *Current();
}

ScopedUpdateUi::ScopedUpdateUi(IUpdateUi& ui) : previous_(Current()) { Current() = &ui; }

ScopedUpdateUi::~ScopedUpdateUi() { Current() = previous_; }

}  // namespace jov
