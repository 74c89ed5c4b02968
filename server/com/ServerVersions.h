#pragma once

#include <QString>

namespace jov {

// The engine's version text; empty when no engine can be had.
QString EngineVersionText();
// The server program's file version in the short form ("1.4", or "1.4.2" with a release).
QString ServerVersionText();
// The same in the long form ("1.4.0.0").
QString ServerVersionTextLong();

}  // namespace jov
