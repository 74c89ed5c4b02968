#pragma once

#include <QByteArray>
#include <QString>

#include "standins/brumkor/Project.h"

namespace jov::brumkor {

// The page XML of the project's current year, which the page style sheets turn into HTML.
QByteArray WritePage(const Project& project, const QString& browserId);

// Engine addresses of the page; each begins with the project id and a blank.
QString CheckAddress(const QString& projectId, const QString& nodeId);
QString RadioAddress(const QString& projectId, const QString& nodeId);
QString NoteAddress(const QString& projectId, const QString& nodeId);
QString ExpandAddress(const QString& projectId, const QString& nodeId);

}  // namespace jov::brumkor
