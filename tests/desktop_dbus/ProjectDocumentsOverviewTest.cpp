// The documents overview of a whole project against the real server: the documents travel out and
// back as snapshot files, and neither file stays behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "desktop/documents/ExternalDocumentViewFrame.h"
#include "desktop/documents/ExternalDocumentsOverviewForm.h"
#include "desktop/documents/ProjectDocumentsOverview.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/ServerFixture.h"

namespace jov {
namespace {

class ProjectDocumentsOverviewTest : public test::ServerFixture {
 protected:
  // The files directly in the shared temp folder: snapshots lie there, temp copies in folders.
  static QStringList TempFiles() { return QDir(GetTempFilePath()).entryList(QDir::Files); }
  // Those that were not there before.
  static QStringList NewTempFiles(const QStringList& before) {
    QStringList added = TempFiles();
    for (const QString& name : before) added.removeAll(name);
    return added;
  }

  // The server's documents as "description kind", with the temp copy of an embedded one.
  static QStringList ServerDocuments(const QString& project, QStringList* copies = nullptr) {
    const QString file = Manager().GetExternalDocumentsSnapshot(project);
    TExternalDocumentManager documents(/*keepFiles=*/true);
    documents.LoadFromSnapshot(LoadED_SnapshotFile(file));
    QFile::remove(file);
    QStringList seen;
    for (int i = 0; i < documents.GetCount(); ++i) {
      const TExternalDocument& d = *documents.GetDocument(i);
      seen << QStringLiteral("%1 %2").arg(d.Description()).arg(static_cast<int>(d.Kind()));
      if (copies != nullptr && d.IsEmbedded()) *copies << d.TempFileName();
    }
    return seen;
  }

  // Counts the reloads asked for the project.
  int refreshes = 0;
  TWorkflowManager::ProjectSubscription watch =
      Manager().AddProjectObserver([this](const QString&, int kind, TWorkflowManager::ProjectEventParam) {
        if (kind == TWorkflowManager::kProjectChanged) ++refreshes;
      });
};

TEST_F(ProjectDocumentsOverviewTest, DocumentsGoOutAndBackEveryTimeAndNoSnapshotFileStays) {
  const QString folder = test::MakeTempFolder("documents");
  const QString report = test::WriteFile(folder + "/bokslut.txt", "Bokslut 2025");
  const QString contract = test::WriteFile(folder + "/avtal.txt", "Avtal");
  const QStringList before = TempFiles();

  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& form) {
    TExternalDocumentManager* documents = form.Frame()->Manager();
    EXPECT_EQ(documents->GetCount(), 0);
    EXPECT_NE(documents->AddEmbedded(report, "", nullptr, true, "Bokslut"), nullptr);
    EXPECT_NE(documents->AddLinked(contract, "", nullptr, "Avtal"), nullptr);
    form.accept();
  });
  ShowProjectDocumentsOverview(projectId);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(NewTempFiles(before), QStringList());
  QStringList copies;
  const QStringList embedded = {"Bokslut 1", "Avtal 2"};
  EXPECT_EQ(ServerDocuments(projectId, &copies), embedded);
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(test::ReadFile(copies[0]), "Bokslut 2025");

  // Nothing changed: the snapshot still goes back, the page still reloads, and the server's
  // documents keep their temp copies.
  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& form) {
    EXPECT_EQ(form.Frame()->Manager()->GetCount(), 2);
    form.accept();
  });
  ShowProjectDocumentsOverview(projectId);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(NewTempFiles(before), QStringList());
  QStringList copiesAfter;
  EXPECT_EQ(ServerDocuments(projectId, &copiesAfter), embedded);
  EXPECT_EQ(copiesAfter, copies);
  EXPECT_EQ(test::ReadFile(copies[0]), "Bokslut 2025");
}

TEST_F(ProjectDocumentsOverviewTest, AProjectClosedMeanwhileFailsTheCommandAndLeavesNoSnapshotFile) {
  const QString other = Manager().NewProject(templateFile, test::kPeriod, "AB", "5560360793");
  Manager().SetCustomerData(other, test::kCustomer, "5560360793", "K1");
  Manager().SaveDataToFile(other, Manager().BuildUserDataFileName(other, "b"), false);
  const QStringList before = TempFiles();
  int refreshesAfterClose = -1;
  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& form) {
    Manager().CloseProject(other);  // as another program of the office might
    refreshesAfterClose = refreshes;
    form.accept();
  });
  EXPECT_THROW(ShowProjectDocumentsOverview(other), std::exception);
  EXPECT_EQ(refreshes, refreshesAfterClose);
  EXPECT_EQ(NewTempFiles(before), QStringList());
}

}  // namespace
}  // namespace jov
