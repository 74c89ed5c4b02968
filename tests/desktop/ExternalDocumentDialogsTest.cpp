/*
 * Drives the three external-document dialogs through WhenShown. WhenShown runs a callback on the
 * form once it is shown, and the callback checks the starting fields and then clicks OK or Cancel,
 * which lets the blocking static Execute call return. Each test then checks that OK writes the
 * edited values back to the caller's variables or document, and that Cancel leaves them as they
 * were. Swedish texts are on for each test so window titles can be compared, and screenshots are
 * saved along the way. ToNameFilters is checked on its own for turning pipe-separated filter
 * strings into Qt name filters.
 */
#include "desktop/documents/ExternalDocumentDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop/forms/FileDialogs.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/HelpSystem.h"
#include "tests/support/FakeFileDialogs.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::WhenShown;

// The attach form proposes the part of the path after the last slash as the description. It shows
// the full path read-only and out of the tab order. A cleared description with the link box ticked
// must still be accepted by OK.
TEST(ExternalDocumentDialogsTest, AttachProposesTheFileNameAndCancelChangesNothing) {
  test::ScopedSwedishTexts swedish;
  const QString file = "/data/Bokslut/Report 2010.xls";
  QString description;
  bool asLink = false;
  // The callback is registered before Execute because Execute blocks in the dialog's modal loop.
  // The callback runs from inside that loop and ends it by clicking a button.
  WhenShown<TExternalDocumentAddFileForm>([&](TExternalDocumentAddFileForm& form) {
    EXPECT_EQ(form.windowTitle(), "Bifoga extern fil");
    EXPECT_EQ(form.FileNameEdit()->text(), file);
    EXPECT_TRUE(form.FileNameEdit()->isReadOnly());
    EXPECT_FALSE(form.FileNameEdit()->focusPolicy() & Qt::TabFocus) << "Tab passes the name by";
    EXPECT_EQ(form.DescriptionEdit()->text(), "Report 2010.xls");
    EXPECT_FALSE(form.AsLinkCheckBox()->isChecked());
    EXPECT_EQ(form.HelpTopic(), "AttachExternalFile_DLG");
    EXPECT_FALSE(test::SaveScreenshot(form, "AttachExternalFile").isEmpty());
    form.DescriptionEdit()->clear();
    form.AsLinkCheckBox()->setChecked(true);
    form.OKButton()->click();
  });
  ASSERT_TRUE(TExternalDocumentAddFileForm::Execute(file, description, asLink));
  EXPECT_EQ(description, "") << "an empty description is accepted";
  EXPECT_TRUE(asLink);

  // The second round starts from what the first left: asLink is still true. The preset description
  // shows that the form displays the caller's current value instead of proposing the file name
  // again.
  description = "kept";
  WhenShown<TExternalDocumentAddFileForm>([](TExternalDocumentAddFileForm& form) {
    EXPECT_EQ(form.DescriptionEdit()->text(), "kept");
    EXPECT_TRUE(form.AsLinkCheckBox()->isChecked());
    form.DescriptionEdit()->setText("changed");
    form.AsLinkCheckBox()->setChecked(false);
    form.CancelButton()->click();
  });
  // Cancel returns false and drops both the typed text and the cleared check box, so the caller
  // still has "kept" and true.
  EXPECT_FALSE(TExternalDocumentAddFileForm::Execute(file, description, asLink));
  EXPECT_EQ(description, "kept");
  EXPECT_TRUE(asLink);
}

// The linked document starts as a.xls, and only one answer, b.xlsx, is queued. The fake treats an
// empty queue as a cancelled dialog, so the second browse changes nothing. The filter follows the
// current extension, so after b.xlsx is picked the next request asks for *xlsx.
TEST(ExternalDocumentDialogsTest, BrowsingForALinkOffersFilesOfItsKindFromItsFolder) {
  test::ScopedSwedishTexts swedish;
  const QString folder = test::MakeTempFolder();
  TExternalDocumentManager manager(true);
  TExternalDocument* linked =
      manager.AddLinked(test::WriteFile(folder + "/a.xls", "a"), "", nullptr, "Avtal");
  test::FakeFileDialogs files;
  ScopedFileDialogs scoped(files);
  files.answers << folder + "/b.xlsx";
  WhenShown<TExternalDocumentEditLinkedDocumentForm>([&](TExternalDocumentEditLinkedDocumentForm& form) {
    EXPECT_EQ(form.windowTitle(), "Redigera länkat externt dokument");
    EXPECT_EQ(form.FileEdit()->text(), folder + "/a.xls");
    EXPECT_TRUE(form.FileEdit()->isReadOnly());
    EXPECT_EQ(form.DescriptionEdit()->text(), "Avtal");
    EXPECT_FALSE(test::SaveScreenshot(form, "EditLinkedDocument").isEmpty());
    form.BrowseButton()->click();
    EXPECT_EQ(form.FileEdit()->text(), folder + "/b.xlsx");
    form.Browse();  // the user cancels this one
    EXPECT_EQ(form.FileEdit()->text(), folder + "/b.xlsx");
    form.DescriptionEdit()->setText("Nytt avtal");
    form.OKButton()->click();
  });
  // OK copies path, extension and description into the document. Every browse, picked or
  // cancelled, is recorded in files.requests in order.
  ASSERT_TRUE(TExternalDocumentEditLinkedDocumentForm::Execute(*linked));
  ASSERT_EQ(files.requests.size(), 2u);
  EXPECT_EQ(files.requests[0].title, "Ersätt fil / reparera länk");
  EXPECT_EQ(files.requests[0].filter, "*xls|*xls");
  EXPECT_EQ(files.requests[0].folder, folder);
  EXPECT_EQ(files.requests[1].filter, "*xlsx|*xlsx") << "the next browse starts from the new choice";
  EXPECT_EQ(linked->FilePath(), folder + "/b.xlsx");
  EXPECT_EQ(linked->Extension(), ".xlsx");
  EXPECT_EQ(linked->Description(), "Nytt avtal");

  // The first browse here picks a file with no extension. The second browse finds the queue empty,
  // but its request still records the filter built from that name, "*|*". Cancel then leaves the
  // document at b.xlsx although the edit field had changed.
  WhenShown<TExternalDocumentEditLinkedDocumentForm>([&](TExternalDocumentEditLinkedDocumentForm& form) {
    files.answers << folder + "/noext";
    form.Browse();
    form.Browse();
    form.DescriptionEdit()->setText("ignored");
    form.CancelButton()->click();
  });
  EXPECT_FALSE(TExternalDocumentEditLinkedDocumentForm::Execute(*linked));
  EXPECT_EQ(files.requests.back().filter, "*|*") << "a file without extension offers every file";
  EXPECT_EQ(linked->FilePath(), folder + "/b.xlsx");
  EXPECT_EQ(linked->Description(), "Nytt avtal");
}

// Each label|patterns pair becomes "label (patterns)". Semicolons and blanks between patterns
// become single spaces, an empty trailing pattern is dropped, and *.* becomes *. The label's own
// parenthesised part is replaced by the patterns: "Images (*.bmp, *.jpg)" shows "*.jpg *.bmp", in
// the order of the pattern half.
TEST(ExternalDocumentDialogsTest, FiltersBecomeQtNameFilters) {
  EXPECT_EQ(ToNameFilters("*xls|*xls"), QStringList{"*xls (*xls)"});
  EXPECT_EQ(ToNameFilters("*|*"), QStringList{"* (*)"});
  EXPECT_EQ(ToNameFilters("All files (*.*)|*.*|Word (*.doc)|*.doc;*.dot;|Images (*.bmp, *.jpg)|*.jpg; *.bmp"),
            (QStringList{"All files (*)", "Word (*.doc *.dot)", "Images (*.jpg *.bmp)"}));
}

// One form serves both embedded documents and web addresses. For an embedded document it shows the
// embedded label and a read-only name, so typing into the name leaves OriginalFileName alone. For
// a URL it shows the URL label and the address can be edited.
TEST(ExternalDocumentDialogsTest, OnlyAWebAddressMayChangeItsName) {
  test::ScopedSwedishTexts swedish;
  const QString folder = test::MakeTempFolder();
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded =
      manager.AddEmbedded(test::WriteFile(folder + "/Bokslut.xls", "b"), "", nullptr, false, "Bokslut");
  TExternalDocument* url = manager.AddUrl("https://www.skatteverket.se", "", "Skatteverket");
  QStringList helped;
  // Help requests that no help window takes are collected here, so F1 and the Help button can each
  // be checked by the topic they ask for. The handler is cleared at the end.
  SetUnhandledHelpHandler([&](const QString& topic) { helped << topic; });

  WhenShown<TExternalDocumentEditEmbeddedDocumentForm>([](TExternalDocumentEditEmbeddedDocumentForm& form) {
    EXPECT_EQ(form.windowTitle(), "Redigera information");
    EXPECT_FALSE(form.EmbeddedLabel()->isHidden());
    EXPECT_TRUE(form.UrlLabel()->isHidden());
    EXPECT_TRUE(form.FileNameEdit()->isReadOnly());
    EXPECT_EQ(form.FileNameEdit()->text(), "Bokslut.xls");
    EXPECT_FALSE(test::SaveScreenshot(form, "EditEmbeddedInfo").isEmpty());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&form, &f1);
    form.FileNameEdit()->setText("Other.xls");
    form.DescriptionEdit()->setText("Bokslut 2024");
    form.OKButton()->click();
  });
  ASSERT_TRUE(TExternalDocumentEditEmbeddedDocumentForm::Execute(*embedded));
  EXPECT_EQ(embedded->OriginalFileName(), "Bokslut.xls");
  EXPECT_EQ(embedded->Description(), "Bokslut 2024");

  WhenShown<TExternalDocumentEditEmbeddedDocumentForm>([](TExternalDocumentEditEmbeddedDocumentForm& form) {
    EXPECT_TRUE(form.EmbeddedLabel()->isHidden());
    EXPECT_FALSE(form.UrlLabel()->isHidden());
    EXPECT_FALSE(form.FileNameEdit()->isReadOnly());
    EXPECT_FALSE(test::SaveScreenshot(form, "EditUrl").isEmpty());
    form.HelpButton()->click();
    form.FileNameEdit()->setText("https://www.bolagsverket.se");
    form.DescriptionEdit()->setText("Bolagsverket");
    form.OKButton()->click();
  });
  ASSERT_TRUE(TExternalDocumentEditEmbeddedDocumentForm::Execute(*url));
  EXPECT_EQ(url->Url(), "https://www.bolagsverket.se");
  EXPECT_EQ(url->Description(), "Bolagsverket");
  EXPECT_EQ(helped, (QStringList{"EditEmbeddedInfo_DLG", "EditUrl_DLG"}));

  // ExecuteNewUrl edits plain strings for an address that is not yet in a manager. Cancel leaves
  // both strings untouched, and OK writes both back.
  QString address = "https://a.example";
  QString description = "A";
  WhenShown<TExternalDocumentEditEmbeddedDocumentForm>([](TExternalDocumentEditEmbeddedDocumentForm& form) {
    EXPECT_EQ(form.FileNameEdit()->text(), "https://a.example");
    form.FileNameEdit()->setText("https://b.example");
    form.CancelButton()->click();
  });
  EXPECT_FALSE(TExternalDocumentEditEmbeddedDocumentForm::ExecuteNewUrl(address, description));
  EXPECT_EQ(address, "https://a.example");
  EXPECT_EQ(description, "A");
  WhenShown<TExternalDocumentEditEmbeddedDocumentForm>([](TExternalDocumentEditEmbeddedDocumentForm& form) {
    form.FileNameEdit()->setText("https://b.example");
    form.DescriptionEdit()->setText("B");
    form.OKButton()->click();
  });
  ASSERT_TRUE(TExternalDocumentEditEmbeddedDocumentForm::ExecuteNewUrl(address, description));
  EXPECT_EQ(address, "https://b.example");
  EXPECT_EQ(description, "B");
  SetUnhandledHelpHandler({});
}

}  // namespace
}  // namespace jov
