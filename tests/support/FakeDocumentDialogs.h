/*
 * Stands in for the document dialogs. Each call is logged with its file name, description or the
 * document's display name. The confirm field decides whether the caller's values are overwritten
 * from the new fields and true is returned.
 */
#pragma once

#include <QStringList>
#include <functional>

#include "desktop/documents/ExternalDocumentDialogs.h"
#include "shared/documents/ExternalDocument.h"

namespace jov::test {

// Document dialogs that record which one was asked for and answer with the values set here.
class FakeDocumentDialogs : public DocumentDialogs {
 public:
  bool AddFile(QWidget*, const QString& fileName, QString& description, bool& asLink) override {
    calls << "AddFile " + fileName + " " + description;
    // onAddFile runs before the answer is decided, so a test can act while the dialog would be
    // open, even when it cancels.
    if (onAddFile) onAddFile();
    if (!confirm) return false;
    description = newDescription;
    asLink = newAsLink;
    return true;
  }
  bool EditLinked(QWidget*, TExternalDocument& document) override {
    calls << "EditLinked " + document.GetDisplayName();
    if (!confirm) return false;
    document.SetFilePath(newPath);
    return true;
  }
  bool EditEmbedded(QWidget*, TExternalDocument& document) override {
    calls << "EditEmbedded " + document.GetDisplayName();
    if (!confirm) return false;
    document.SetDescription(newDescription);
    return true;
  }
  bool NewUrl(QWidget*, QString& url, QString& description) override {
    // Only the incoming description is logged; the url argument is not.
    calls << "NewUrl " + description;
    if (!confirm) return false;
    url = newUrl;
    description = newDescription;
    return true;
  }

  bool confirm = true;
  QString newDescription = QStringLiteral("described");
  bool newAsLink = false;
  QString newPath;
  QString newUrl;
  std::function<void()> onAddFile;
  QStringList calls;
};

}  // namespace jov::test
