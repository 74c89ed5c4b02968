/*
 * Tests TExternalDocumentViewFrame, the tree view and action bar that add, delete, extract,
 * export, embed, open and edit the documents of a TExternalDocumentManager, and the overview form
 * that hosts it. The fixture replaces the file dialogs, document dialogs and message handler with
 * fakes that answer from preset values and record each request. A test triggers an action by index
 * and then checks what was asked, what the manager holds and which item is selected. Settings are
 * set up against an INI file in each test's temp folder and finalised afterwards. Tests attach a
 * manager with SetManager and call Fill when they change the manager directly.
 */
#include "desktop/documents/ExternalDocumentViewFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "desktop/documents/ExternalDocumentsOverviewForm.h"
#include "platform/shell/Shell.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/FakeDocumentDialogs.h"
#include "tests/support/FakeFileDialogs.h"
#include "tests/support/FakeShell.h"
#include "tests/support/ProgramsOnPath.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

class ExternalDocumentViewFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file lives in this test's temp folder, so stored sizes and view settings do not
    // carry from one test to another.
    TJOVSettings::Init("Tessdal Lexfors", "Ploverk", folder + "/MASTER.INI");
    frame.SetDocumentDialogs(&dialogs);
    frame.GetSettings().LevelsInTree = 2;
  }
  void TearDown() override { TJOVSettings::Finalize(); }

  QString File(const QString& name, const QByteArray& bytes = "bytes") {
    return test::WriteFile(folder + "/" + name, bytes);
  }
  void Select(const TExternalDocument* document) {
    // Actions work on the document whose item is current in the tree, so tests select through
    // ItemOf and setCurrentItem.
    frame.TreeView()->setCurrentItem(TExternalDocumentViewFrame::ItemOf(frame.TreeView(), document));
  }
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < manager.GetCount(); ++i) names << manager.GetDocument(i)->GetDisplayName();
    return names;
  }

  // Members are built in declaration order, so the temp folder and the fakes exist before the
  // Scoped objects that install them, and before the frame.
  QString folder = test::MakeTempFolder();
  test::FakeFileDialogs files;
  ScopedFileDialogs scopedFiles{files};
  std::shared_ptr<test::RecordingMessages> messages = std::make_shared<test::RecordingMessages>();
  ScopedMessageHandler scopedMessages{messages};
  test::FakeDocumentDialogs dialogs;
  TExternalDocumentManager manager{true};
  TExternalDocumentViewFrame frame;
};

// Adding asks first for an existing file, starting at DefaultDirectory, then for the description,
// with the path and the proposed text. The fake document dialog answers "described" and newAsLink.
// The new document is therefore linked, placed in the settings' group and selected, and the link
// choice becomes AsLinkCheckedByDefault.
TEST_F(ExternalDocumentViewFrameTest, AddDocumentAsksForTheFileThenItsDescription) {
  frame.GetSettings().DefaultDirectory = folder;
  frame.GetSettings().DefaultDescriptionOfDocument = "proposed";
  frame.GetSettings().GroupName = "Tax";
  frame.SetManager(&manager);
  const QString source = File("report.xls");
  files.answers << source;
  dialogs.newAsLink = true;

  frame.Trigger(TExternalDocumentViewFrame::kAddDocument);
  ASSERT_EQ(files.requests.size(), 1u);
  const FileDialogRequest& request = files.requests[0];
  EXPECT_EQ(files.kinds, QStringList{"open"});
  EXPECT_EQ(request.title, "Add external file");
  EXPECT_TRUE(request.filter.startsWith("All files (*.*)|*.*|Microsoft Excel files (*.xls)|"));
  EXPECT_EQ(request.folder, folder);
  EXPECT_TRUE(request.mustExist);
  EXPECT_EQ(dialogs.calls, QStringList{"AddFile " + source + " proposed"});
  ASSERT_EQ(manager.GetCount(), 1);
  TExternalDocument* added = manager.GetDocument(0);
  EXPECT_TRUE(added->IsLinked());
  EXPECT_EQ(added->GroupName(), "Tax");
  EXPECT_EQ(added->Description(), "described");
  EXPECT_EQ(frame.SelectedDocument(), added);
  EXPECT_TRUE(frame.GetSettings().AsLinkCheckedByDefault) << "the link choice becomes the next default";

  // Cancel in the file dialog asks nothing more.
  dialogs.calls.clear();
  // The answer queue is empty now, so the file dialog counts as cancelled and the description
  // dialog never appears.
  frame.Trigger(TExternalDocumentViewFrame::kAddDocument);
  EXPECT_TRUE(dialogs.calls.isEmpty());
  EXPECT_EQ(manager.GetCount(), 1);
}

// A file that vanishes while its description is being entered is refused, and the frame reports
// 2809 instead of adding. An empty URL is reported as 2810. A non-empty URL is then added and
// selected.
TEST_F(ExternalDocumentViewFrameTest, ARefusedAddIsReported) {
  frame.SetManager(&manager);
  const QString source = File("gone.txt");
  files.answers << source;
  dialogs.newAsLink = true;
  // onAddFile runs inside the fake description dialog, after the file was chosen and before the
  // manager is asked to add it.
  dialogs.onAddFile = [&] { QFile::remove(source); };  // gone while the user describes it
  frame.Trigger(TExternalDocumentViewFrame::kAddDocument);
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(messages->Numbers(), QStringList{"2809"});

  messages->shown.clear();
  dialogs.newUrl = "";
  frame.Trigger(TExternalDocumentViewFrame::kAddUrl);
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(messages->Numbers(), QStringList{"2810"});

  dialogs.newUrl = "https://example.org";
  frame.Trigger(TExternalDocumentViewFrame::kAddUrl);
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_EQ(frame.SelectedDocument(), manager.GetDocument(0));
}

TEST_F(ExternalDocumentViewFrameTest, DeleteAsksByKindAndMovesTheSelectionToANeighbour) {
  // Each case lists URLs in tree order, the index to select, the answer to the question, the URLs
  // left, and the URL expected to be selected afterwards.
  struct Case {
    const char* title;
    std::vector<const char*> urls;  // shown in this order (no groups)
    int selected;
    TJOVAskResult answer;
    QStringList remaining;
    const char* selectedAfter;  // nullptr: nothing selected
  };
  const Case cases[] = {
      {"the only document, Yes: nothing is selected", {"a"}, 0, TJOVAskResult::Yes, {}, nullptr},
      {"No keeps it and selects the one before", {"a", "b"}, 1, TJOVAskResult::No, {"a", "b"}, "a"},
      {"the first one, Yes: the one after it", {"a", "b", "c"}, 0, TJOVAskResult::Yes, {"b", "c"}, "b"},
      {"the last one, Yes: the one before it", {"a", "b"}, 1, TJOVAskResult::Yes, {"a"}, "a"},
  };
  // With no levels every URL is a top-level item, so "before" and "after" in the cases mean
  // neighbouring rows.
  frame.GetSettings().LevelsInTree = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TExternalDocumentManager local(true);
    for (const char* url : c.urls) local.AddUrl(url, "", "");
    frame.SetManager(&local);
    Select(local.GetDocument(c.selected));
    messages->asked.clear();
    messages->answer = c.answer;
    frame.Trigger(TExternalDocumentViewFrame::kDeleteDocument);
    ASSERT_EQ(messages->asked.size(), 1);
    EXPECT_TRUE(messages->asked[0].startsWith("2805 ")) << messages->asked[0].toStdString();
    QStringList remaining;
    for (int i = 0; i < local.GetCount(); ++i) remaining << local.GetDocument(i)->Url();
    EXPECT_EQ(remaining, c.remaining);
    TExternalDocument* selected = frame.SelectedDocument();
    EXPECT_EQ(selected ? selected->Url().toStdString() : "(none)",
              c.selectedAfter ? c.selectedAfter : "(none)");
    // The frame's selected document and the tree's selection must agree, including no selection
    // once the list is empty.
    EXPECT_EQ(frame.TreeView()->selectedItems().isEmpty(), c.selectedAfter == nullptr);
    // The local manager is destroyed at the end of each pass, so the frame is detached from it
    // first.
    frame.SetManager(nullptr);
  }

  // Embedded documents and links are asked about with their own questions.
  frame.SetManager(&manager);
  TExternalDocument* embedded = manager.AddEmbedded(File("e.txt"), "", nullptr, false, "");
  TExternalDocument* linked = manager.AddLinked(File("l.txt"), "", nullptr, "");
  frame.Fill();
  messages->asked.clear();
  messages->answer = TJOVAskResult::No;
  Select(embedded);
  frame.Trigger(TExternalDocumentViewFrame::kDeleteDocument);
  Select(linked);
  frame.Trigger(TExternalDocumentViewFrame::kDeleteDocument);
  // No keeps both documents, so each trigger finds its own. An embedded document gets 2803 and a
  // link gets 2804, both different from the 2805 asked for URLs.
  EXPECT_EQ(messages->Numbers(), (QStringList{"2803", "2804"}));
}

TEST_F(ExternalDocumentViewFrameTest, ExtractOfAFileHeldOpenElsewhereIsRefused) {
  TExternalDocument* embedded = manager.AddEmbedded(File("held.xls"), "", nullptr, false, "");
  frame.SetManager(&manager);
  Select(embedded);
  QProcess holder;
  // The shell opens the embedded document's temp file on descriptor 3 and prints "ready" only once
  // it holds it. Waiting for that line makes sure the file is open when extract runs.
  holder.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; exec sleep 30", embedded->TempFileName()});
  ASSERT_TRUE(holder.waitForReadyRead(30000));
  frame.Trigger(TExternalDocumentViewFrame::kExtractEmbeddedDocument);
  // Killed right after the trigger; otherwise its sleep would run on for 30 seconds.
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(messages->Numbers(), QStringList{"2806"});
  EXPECT_TRUE(files.requests.empty()) << "no save dialog for an open file";
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_TRUE(manager.GetDocument(0)->IsEmbedded());
}

// Extract and export both target a path beneath a plain file, so the copy fails. Each reports its
// own number, and the embedded document and its temp copy stay as they were.
TEST_F(ExternalDocumentViewFrameTest, ExtractAndExportReportAFailedCopyAndKeepTheDocument) {
  TExternalDocument* embedded = manager.AddEmbedded(File("sheet.xls", "sheet"), "", nullptr, false, "");
  frame.GetSettings().DefaultDirectory = folder;
  frame.SetManager(&manager);
  // A folder path that runs through a plain file takes no files, whoever runs the test.
  const QString blocked = File("blocked") + "/out";
  for (auto index : {TExternalDocumentViewFrame::kExtractEmbeddedDocument,
                     TExternalDocumentViewFrame::kExportEmbeddedDocument}) {
    messages->shown.clear();
    Select(embedded);
    files.answers << blocked + "/sheet.xls";
    frame.Trigger(index);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].startsWith(
        index == TExternalDocumentViewFrame::kExtractEmbeddedDocument ? "2807 " : "2808 "));
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.GetDocument(0), embedded);
    EXPECT_EQ(test::ReadFile(embedded->TempFileName()), "sheet");
  }
  // The first save request shows the dialog setup: the document's original name, its extension
  // without the dot as default suffix, and DefaultDirectory as start folder.
  const FileDialogRequest& request = files.requests.front();
  EXPECT_EQ(request.title, "Save file");
  EXPECT_EQ(request.fileName, "sheet.xls");
  EXPECT_EQ(request.defaultSuffix, "xls");
  EXPECT_EQ(request.folder, folder);

  // A good target: the document becomes a link to it, selected, and its folder is remembered.
  const QString target = test::MakeTempFolder("target") + "/sheet.xls";
  files.answers << target;
  Select(embedded);
  frame.Trigger(TExternalDocumentViewFrame::kExtractEmbeddedDocument);
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_TRUE(manager.GetDocument(0)->IsLinked());
  EXPECT_EQ(manager.GetDocument(0)->FilePath(), target);
  EXPECT_EQ(test::ReadFile(target), "sheet");
  EXPECT_EQ(frame.SelectedDocument(), manager.GetDocument(0));
  EXPECT_EQ(frame.GetSettings().DefaultDirectory, QFileInfo(target).path());
}

// The URL comes first, so the link sits at index 1. After embedding, the embedded document takes
// index 1 and keeps the selection.
TEST_F(ExternalDocumentViewFrameTest, EmbeddingKeepsTheSelectionOnTheDocument) {
  manager.AddUrl("https://example.org", "", "");
  TExternalDocument* linked = manager.AddLinked(File("l.txt"), "", nullptr, "");
  frame.SetManager(&manager);
  Select(linked);
  frame.Trigger(TExternalDocumentViewFrame::kEmbedLinkedDocument);
  ASSERT_EQ(manager.GetCount(), 2);
  TExternalDocument* embedded = manager.GetDocument(1);
  EXPECT_TRUE(embedded->IsEmbedded());
  EXPECT_EQ(frame.SelectedDocument(), embedded);
}

// Two fills in a row must still give three icons, one for the folder and one per document, so the
// list is rebuilt on each fill instead of being appended to. With the folder current, delete, edit
// and open ask nothing and change nothing.
TEST_F(ExternalDocumentViewFrameTest, ActionsOnAFolderDoNothingAndTheIconListIsBuiltPerFill) {
  manager.AddUrl("https://example.org", "Group", "");
  manager.AddUrl("https://example.com", "", "");
  frame.SetManager(&manager);
  frame.Fill();
  frame.Fill();
  EXPECT_EQ(frame.Icons().size(), 3) << "the folder's icon and one per document";

  // Folders sort before documents, so the Group folder is the first top-level item.
  QTreeWidgetItem* folderItem = frame.TreeView()->topLevelItem(0);
  ASSERT_EQ(folderItem->text(0), "Group");
  frame.TreeView()->setCurrentItem(folderItem);
  for (auto index :
       {TExternalDocumentViewFrame::kDeleteDocument, TExternalDocumentViewFrame::kEditInformation,
        TExternalDocumentViewFrame::kOpenDocument}) {
    frame.Trigger(index);
  }
  EXPECT_EQ(manager.GetCount(), 2);
  EXPECT_TRUE(messages->asked.isEmpty());
  EXPECT_TRUE(dialogs.calls.isEmpty());
}

// Double-clicking a link whose file is gone opens the edit-link dialog with the old path instead
// of the shell. The fake returns newPath, which becomes the file path and the item's text. An
// intact link goes to the fake shell, which records what it was asked to open.
TEST_F(ExternalDocumentViewFrameTest, DoubleClickRepairsABrokenLinkAndOpensTheRest) {
  test::FakeShell shell;
  shell.handlers.insert("text/plain", "editor.desktop");
  ScopedShell scopedShell(shell);
  const QString gone = File("gone.txt");
  TExternalDocument* broken = manager.AddLinked(gone, "", nullptr, "");
  TExternalDocument* intact = manager.AddLinked(File("here.txt"), "", nullptr, "");
  QFile::remove(gone);
  frame.SetManager(&manager);
  dialogs.newPath = File("repaired.txt");

  frame.DocumentDoubleClicked(broken);
  EXPECT_EQ(dialogs.calls, QStringList{"EditLinked " + gone});
  EXPECT_EQ(broken->FilePath(), dialogs.newPath);
  EXPECT_EQ(TExternalDocumentViewFrame::ItemOf(frame.TreeView(), broken)->text(0), dialogs.newPath);
  EXPECT_TRUE(shell.opened.isEmpty());

  frame.DocumentDoubleClicked(intact);
  ASSERT_EQ(shell.opened.size(), 1);
  EXPECT_TRUE(shell.opened[0].startsWith(folder + "/here.txt")) << shell.opened[0].toStdString();
}

// "Open document / url" asked xdg-mime for the program while the window waited: it froze for
// seconds. The window is free at once; a missing program is told of afterwards, in a box that takes
// no keys.
TEST_F(ExternalDocumentViewFrameTest, OpeningFromTheOverviewLeavesTheWindowFreeWhileTheProgramIsLookedUp) {
  // xdg-open and gio are replaced by scripts that exit at once, and xdg-mime by a slow one. A
  // trigger that waited for the look-up would take seconds, so each trigger must return within 2.5
  // s. The look-up results arrive later as two messages, 1709 and 2800 in either order. Every
  // message shown must also be in the noticed list.
  const test::ProgramsOnPath programs(
      {{"xdg-open", "exit 0"}, {"gio", "exit 0"}, {"xdg-mime", test::SlowXdgMime(5)}});
  TExternalDocument* letter = manager.AddLinked(File("letter.txt"), "", nullptr, "");
  TExternalDocument* address = manager.AddUrl("https://www.example.se/", "", "");
  frame.SetManager(&manager);
  for (TExternalDocument* document : {letter, address}) {
    frame.TreeView()->setCurrentItem(TExternalDocumentViewFrame::ItemOf(frame.TreeView(), document));
    QElapsedTimer timer;
    timer.start();
    frame.Trigger(TExternalDocumentViewFrame::kOpenDocument);
    EXPECT_LT(timer.elapsed(), 2500) << "the window waited on the look-up";
  }
  EXPECT_TRUE(test::WaitUntil([&] { return messages->noticed.size() >= 2; }, 90000));
  QStringList numbers = messages->Numbers();
  numbers.sort();
  EXPECT_EQ(numbers, QStringList({"1709", "2800"}));
  EXPECT_EQ(messages->shown, messages->noticed);
}

TEST_F(ExternalDocumentViewFrameTest, TheActionBarFitsAsManyButtonsInARowAsItsWidthHolds) {
  struct Row {
    int perRow;
    int height;
  };
  // Eight buttons at a row height of 30 take ceil(8 / perRow) rows. Each width holds perRow and a
  // half buttons: 3 per row gives 3 rows, so 90. Widths 0 and 1 both give 240, one button per row.
  const int button = frame.ActionBar()->ButtonWidth();
  EXPECT_GE(button, 180);
  for (const Row& row :
       {Row{0, 240}, Row{1, 240}, Row{2, 120}, Row{3, 90}, Row{4, 60}, Row{8, 30}, Row{11, 30}}) {
    SCOPED_TRACE(row.perRow);
    EXPECT_EQ(frame.ActionBar()->HeightFor(row.perRow * button + button / 2), row.height);
  }
  // The third button of the bar is bound to the delete action.
  ASSERT_EQ(frame.ActionBar()->Buttons().size(), 8);
  EXPECT_EQ(frame.ActionBar()->Buttons()[2]->defaultAction(),
            frame.Action(TExternalDocumentViewFrame::kDeleteDocument));
  EXPECT_EQ(frame.Action(TExternalDocumentViewFrame::kDeleteDocument)->text(), "&Delete document / url");
}

// The overview is first opened as the main window opens it, with Skatt as the only visible group
// and two levels. The timer callback runs once the modal form is up: it checks the default size
// and the filtered tree, clears the filter, resizes and closes. Closing stores the size and the
// view's level count, icon mode and visible-group count in the settings. A second form set up with
// the same key must come back at the stored size.
TEST_F(ExternalDocumentViewFrameTest, TheOverviewRemembersItsSizeAndTheViewsSettings) {
  manager.AddEmbedded(File("Bokslut 2024.xls"), "Skatt", nullptr, false, "Bokslut");
  manager.AddLinked(File("Avtal.pdf"), "Skatt\\Bank", nullptr, "Avtal");
  const QString gone = File("Saknas.doc");
  manager.AddLinked(gone, "", nullptr, "");
  QFile::remove(gone);
  manager.AddUrl("https://www.skatteverket.se", "", "Skatteverket");
  test::ScopedSwedishTexts swedish;
  TExternalDocumentsOverviewForm::Options options;
  options.settingsKey = "Ploverk";
  options.levelsInTree = 2;
  bool grabbed = false;
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TExternalDocumentsOverviewForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Översikt externa dokument");
    EXPECT_EQ(form->size(), QSize(581, 385));
    QTreeWidget* tree = form->Frame()->TreeView();
    // The filter takes whole group paths, so the Skatt\Bank link is hidden and the folder holds
    // only the embedded document; ungrouped items are hidden too.
    EXPECT_EQ(tree->topLevelItemCount(), 1) << "only the group Skatt itself is shown";
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
    form->Frame()->GetSettings().VisibleGroups.clear();
    form->Frame()->Fill();
    form->resize(760, 480);
    QApplication::processEvents();
    grabbed = !test::SaveScreenshot(*form, "ExternalDocumentsOverview").isEmpty();
    form->CloseButton()->click();
  });
  // As the main window opens it.
  const QStringList visible = {"Skatt"};
  TExternalDocumentsOverviewForm::Execute(&manager, "", nullptr, "Ploverk", 2, &visible, "", "");
  EXPECT_TRUE(grabbed);
  TJOVSettings& settings = TJOVSettings::GetInstance();
  EXPECT_EQ(settings.ReadInteger("ExternalDocumentsPloverk", "DlgVidth", 0), 760);
  EXPECT_EQ(settings.ReadInteger("ExternalDocumentsPloverk", "DlgHeight", 0), 480);
  EXPECT_EQ(settings.ReadInteger("ExternalDocuments\\Ploverk", "LevelsInTree", 0), 2);
  EXPECT_EQ(settings.ReadString("ExternalDocuments\\Ploverk", "ShowDocumentTypeIcons", ""), "All");
  // The cleared filter is saved as a count of 0.
  EXPECT_EQ(settings.ReadInteger("ExternalDocuments\\Ploverk", "VisibleGroupsCount", -1), 0);

  QSize shown;
  TExternalDocumentsOverviewForm form;
  form.Setup(options);
  form.Frame()->SetManager(&manager);
  // A zero-delay timer fires only once exec runs its event loop, so the size is read from the
  // shown form.
  QTimer::singleShot(0, [&] {
    shown = form.size();
    form.reject();
  });
  form.exec();
  EXPECT_EQ(shown, QSize(760, 480)) << "the stored size comes back";
}

}  // namespace
}  // namespace jov
