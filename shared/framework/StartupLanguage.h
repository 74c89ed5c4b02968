#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace jov {

// True when one of arguments (the program name first, skipped) is "/" or "-" followed by word,
// compared without regard to case.
bool HasCommandLineSwitch(const QStringList& arguments, const QString& word);

// Loads the program's language satellite at start-up. A failure never stops the start: its
// message goes to report and the program keeps its built-in texts.
void LoadStartupLanguage(quint32 lcid, const std::function<void(const QString&)>& report);

}  // namespace jov
