#pragma once

// Private to shared/documents.

#include <QFileInfo>
#include <QString>

namespace jov {

// The entry types of the manager's and the documents' storage entries.
inline const QString kManagerEntryType = QStringLiteral("EXTERNAL_DOCUMENT_manager");
inline const QString kDocumentEntryType = QStringLiteral("EXTERNAL_DOCUMENT_Data");

// The info element that names an embedded document's file.
inline const QString kOriginalFileName = QStringLiteral("originalfilename");

inline QString ExtractFileName(const QString& fileName) { return QFileInfo(fileName).fileName(); }

}  // namespace jov
