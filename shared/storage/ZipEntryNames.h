#pragma once

// Private to shared/storage.

#include <QString>

namespace jov {

// Item names of zip archives: either "/" or "\" separates folders on input; names are
// shown and stored with "/".
QString NormalizeEntryName(const QString& name);

// Item names match without regard to case or separator: two names match when their keys are
// equal. Each code point is folded on its own, as QString::compare without case does.
QString EntryNameKey(const QString& name);

// The name a file is staged under: refused (general exception with the entry-name
// message) when it is empty, absolute, has a drive part or contains ".." anywhere.
QString MakeValidEntryName(const QString& name);

// Where an item lands below Folder; refuses (general exception) absolute names, drive
// parts, ".." steps and anything else that would leave the folder.
QString EntryTargetPath(const QString& folder, const QString& entryName);

// The name a file under BaseFolder is stored with: its path relative to the folder.
// A relative line is taken as relative to the folder already. Refuses (general
// exception) a file outside the folder.
QString RelativeEntryName(const QString& line, const QString& baseFolder);

}  // namespace jov
