#include "server/com/ServerVersions.h"

#include <QCoreApplication>

namespace jov {

QString EngineVersionText() { return {}; }

QString ServerVersionText() { return QCoreApplication::applicationVersion(); }

QString ServerVersionTextLong() { return QCoreApplication::applicationVersion(); }

}  // namespace jov
