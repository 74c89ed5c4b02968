#pragma once

#include <QString>

class QWidget;

namespace jov {

// "Overview external documents" of a whole project: the server's documents travel out as a
// snapshot file, the user edits them in the overview, and the edited snapshot goes back, changed or
// not; the project's views reload afterwards. Both snapshot files are gone when this returns, the
// documents' temp copies never are. Server failures reach the caller.
void ShowProjectDocumentsOverview(const QString& ProjectId, QWidget* parent = nullptr);

}  // namespace jov
