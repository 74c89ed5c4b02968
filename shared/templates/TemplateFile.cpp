/*
 * TTemplateFile is a single template whose metadata is read from the "metadata.xml" entry by Load
 * and written anew by Save.
 */
#include "shared/templates/TemplateFile.h"

#include <QBuffer>

namespace jov {

TTemplateFile::TTemplateFile(const QString& fileName, TTemplateFileMode mode)
    : TTemplateFileBase(TTemplateKind::Single, fileName, mode) {
  LoadOrRaise();
}

bool TTemplateFile::Load() {
  try {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ReadEntry(QStringLiteral("metadata.xml"), buffer);
    Metadata().LoadFromStream(buffer, /*withFileName=*/false);
    return true;
  } catch (...) {
    return false;
  }
}

void TTemplateFile::Save(QIODevice& stream) { Metadata().SaveNew(stream); }

}  // namespace jov
