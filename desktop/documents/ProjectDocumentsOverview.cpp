#include "desktop/documents/ProjectDocumentsOverview.h"

#include <QDir>
#include <QFileInfo>

#include "desktop/documents/ExternalDocumentsOverviewForm.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/files/TempFileGuard.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/documents/ExternalDocumentSnapshotXml.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"

namespace jov {
namespace {

// The server's snapshot file is ours to delete once read, but only where a snapshot belongs: a
// name from another process never steers a delete elsewhere.
QString DeletableSnapshot(const QString& fileName) {
  const QFileInfo file(fileName);
  if (!file.isAbsolute() || !file.isFile() || file.isSymLink()) return {};
  const QString folder = QDir::cleanPath(GetTempFilePath());
  return QDir::cleanPath(file.absolutePath()) == folder ? file.absoluteFilePath() : QString();
}

}  // namespace

void ShowProjectDocumentsOverview(const QString& ProjectId, QWidget* parent) {
  TWorkflowManager& workflow = TWorkflowManager::GetInstance();
  {
    // Keeps every temp copy: the server's documents own theirs, and the server takes over those
    // of documents added here.
    TExternalDocumentManager documents(/*keepFiles=*/true);
    const QString serverFile = workflow.GetExternalDocumentsSnapshot(ProjectId);
    const TempFileGuard serverSnapshot(DeletableSnapshot(serverFile));
    documents.LoadFromSnapshot(LoadED_SnapshotFile(serverFile));

    TExternalDocumentsOverviewForm::Options options;
    options.settingsKey = QStringLiteral("Ploverk");
    options.levelsInTree = 2;
    TExternalDocumentsOverviewForm::Execute(&documents, options, parent);

    const TXMLED_SnapshotType edited = documents.SaveToSnapshot();
    const QString ownFile = CreateTempFileName(/*keep=*/true);
    if (ownFile.isEmpty())
      throw Exception(ResStr("SNoTempFile", "No temporary file could be made in %1.").arg(GetTempFilePath()));
    const TempFileGuard ownSnapshot(ownFile);
    SaveED_SnapshotFile(edited, ownFile);
    // The server refreshes every opening's page, this one's too, once it has taken the documents.
    workflow.SetExternalDocumentsSnapshot(ProjectId, ownFile);
  }
}

}  // namespace jov
