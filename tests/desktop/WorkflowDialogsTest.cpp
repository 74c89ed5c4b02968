/*
 * Tests two modal workflow dialogs through their blocking entry points. WhenShown schedules a
 * zero-delay timer; it fires inside the dialog's own modal loop, finds the active modal widget and
 * acts on it. The customer dialog copies its three texts back exactly as typed, and only when the
 * user accepts. Cancel, the close box and Escape leave the record as it was. Escape is ignored
 * there, while in the file-connection question it answers no, as every way out except Yes does.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "desktop/forms/FileConncetionMissingMsgForm.h"
#include "desktop/forms/WorkflowCustomerInfoForm.h"

namespace jov {
namespace {

// Runs act on the modal dialog once it is shown.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
  // Execute blocks, so the act can only run from a timer that the modal loop dispatches.
  QTimer::singleShot(0, [act] {
    // qobject_cast gives null when the active modal widget is not a Dialog, and the assertion
    // catches that.
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

TEST(WorkflowDialogsTest, CustomerDialogGivesBackTheTextsAsTypedOnlyOnOk) {
  // Each case starts from this record, and cases that end without accepting expect it back
  // unchanged.
  const TWorkflowCompanyInfoRec start{"Hansson AB", "556036-0793", "17"};
  const struct {
    const char* how;
    std::function<void(TWorkflowCompanyInfoForm&)> act;
    bool result;
    TWorkflowCompanyInfoRec after;
  } cases[] = {
      {"ok unchanged", [](auto& d) { QTest::mouseClick(d.OkButton, Qt::LeftButton); }, true, start},
      {"enter after edits",
       [](auto& d) {
         d.CompanyNameEdit->clear();
         // Spaces and the slash are kept; the dialog does not normalise the number.
         d.CompanySSNEdit->setText(" 55 60/36 ");
         // Return in the last edit accepts the dialog, as OK does.
         QTest::keyClick(d.ClientIDEdit, Qt::Key_Return);
       },
       true,
       {"", " 55 60/36 ", "17"}},
      {"cancel after edits",
       [](auto& d) {
         d.CompanyNameEdit->setText("changed");
         QTest::mouseClick(d.CancelButton, Qt::LeftButton);
       },
       false, start},
      {"close box", [](auto& d) { d.close(); }, false, start},
      {"escape is ignored, then cancel",
       [](auto& d) {
         d.CompanyNameEdit->setText("typed");
         // Escape neither closes the dialog nor drops the typed text; only the following Cancel
         // ends it.
         QTest::keyClick(&d, Qt::Key_Escape);
         EXPECT_TRUE(d.isVisible());
         EXPECT_EQ(d.CompanyNameEdit->text(), "typed");
         QTest::mouseClick(d.CancelButton, Qt::LeftButton);
       },
       false, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A fresh copy per case, so each case's after values are compared against an unmodified start.
    TWorkflowCompanyInfoRec record = start;
    // Before acting, checks that the edits were filled from the record passed to Execute.
    WhenShown<TWorkflowCompanyInfoForm>([&c, &start](auto& d) {
      EXPECT_EQ(d.CompanyNameEdit->text(), start.CompanyName);
      EXPECT_EQ(d.CompanySSNEdit->text(), start.CompanySSN);
      EXPECT_EQ(d.ClientIDEdit->text(), start.ClientId);
      c.act(d);
    });
    EXPECT_EQ(TWorkflowCompanyInfoForm::Execute(record), c.result);
    EXPECT_EQ(record.CompanyName, c.after.CompanyName);
    EXPECT_EQ(record.CompanySSN, c.after.CompanySSN);
    EXPECT_EQ(record.ClientId, c.after.ClientId);
  }
}

// The name edit was so narrow that a company's usual name did not show whole.
TEST(WorkflowDialogsTest, CustomerDialogShowsALongCompanyNameWhole) {
  TWorkflowCompanyInfoRec record{"Åkerlunds Bygg och Måleri i Norrland AB", "556036-0793", ""};
  WhenShown<TWorkflowCompanyInfoForm>([&record](auto& d) {
    const QLineEdit* edit = d.CompanyNameEdit;
    // The edit must be wider than the name's rendered width plus an 8-pixel margin.
    EXPECT_GT(edit->width(), edit->fontMetrics().horizontalAdvance(record.CompanyName) + 8);
    // Closing ends the modal Execute so the test can return.
    d.close();
  });
  TWorkflowCompanyInfoForm::Execute(record);
}

TEST(WorkflowDialogsTest, FileConnectionQuestionIsYesOnlyThroughItsYesButton) {
  const struct {
    const char* how;
    std::function<void(TFileConncetionMissingMsgDlg&)> act;
    bool result;
  } cases[] = {
      {"yes", [](auto& d) { QTest::mouseClick(d.OKButton, Qt::LeftButton); }, true},
      {"no", [](auto& d) { QTest::mouseClick(d.CancelButton, Qt::LeftButton); }, false},
      {"escape", [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
      {"close box", [](auto& d) { d.close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    WhenShown<TFileConncetionMissingMsgDlg>([&c](auto& d) {
      EXPECT_TRUE(d.Memo1->isReadOnly());
      // The read-only text is expected to hold five paragraphs separated by blank lines.
      EXPECT_EQ(d.Memo1->toPlainText().split("\n\n").size(), 5);
      c.act(d);
    });
    EXPECT_EQ(ShowFileConnectionMissing(), c.result);
  }
}

}  // namespace
}  // namespace jov
