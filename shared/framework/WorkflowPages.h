#pragma once

#include <QString>

namespace jov {

// The node pages cross from the server to the desktop as files in the workflow data-files folder,
// named after the view that asked for them. Both programs decide with these what such a file is.

// The common setting "Paths"/"WorkflowDataFiles" with a trailing "/"; empty when it is not set.
QString WorkflowDataFilesFolder();

// A view's browser id: a GUID with or without braces, or a plain name of ASCII letters and digits
// (the print preview's "PrintOut"); nothing that could leave a folder when a file is named after it.
bool IsBrowserId(const QString& text);

// The page file names of a browser id: "<id>res.html" on screen, "<id>printres.html" for printing.
QString ScreenPageFileName(const QString& browserId);
QString PrintPageFileName(const QString& browserId);

// True for an absolute path of a page file (a browser id followed by "res.html" or "printres.html")
// directly inside the data-files folder; paths are compared exactly after cleaning.
bool IsWorkflowPageFile(const QString& path);
// Removes this user's page files of views named by GUIDs from the data-files folder: a server that
// starts has no views yet, so they are what ended programs left. Best effort.
void RemoveStalePageFiles();
// True when path is one of the two page files of browserId inside the data-files folder.
bool IsPageFileOf(const QString& path, const QString& browserId);

}  // namespace jov
