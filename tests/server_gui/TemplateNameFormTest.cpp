/*
 * Checks the template-name dialog: its title, size, labels and buttons, the height it loses when
 * the description is hidden, what OK and Cancel make ShowModal return, and how Execute fills the
 * name list from the folder's templates and builds the file name and metadata from the typed name.
 */
#include "server/storage/TemplateNameForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "shared/templates/TemplateFile.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Presses a button of the form once its modal loop runs.
void PressLater(QPushButton* button, const QString& typed = QString(), QComboBox* box = nullptr) {
  // A zero-delay timer fires only once an event loop runs, here ShowModal's loop, so the text is
  // typed and the button is clicked inside the open dialog.
  QTimer::singleShot(0, button, [button, typed, box] {
    if (box != nullptr) box->setEditText(typed);
    button->click();
  });
}

TEST(TemplateNameFormTest, LayoutAndTexts) {
  TNoSelectTemplateFileNameForm form;
  EXPECT_EQ(form.windowTitle(), "Lagre mal");
  EXPECT_EQ(form.size(), QSize(298, 221));
  EXPECT_EQ(form.findChild<QGroupBox*>("GeneralGroupBox")->title(), " Generelt: ");
  EXPECT_EQ(form.findChild<QLabel*>("Label3")->text(), "Navn:");
  EXPECT_TRUE(form.TemplateNameComboBox()->isEditable());
  EXPECT_EQ(form.DescriptionGroupBox()->title(), " Beskrivelse: ");
  EXPECT_EQ(form.OKButton()->text(), "OK");
  EXPECT_TRUE(form.OKButton()->isDefault());
  EXPECT_EQ(form.CancelButton()->text(), "&Avbryt");

  form.SetNameItems({"Alpha", "beta"});
  form.SetNameText("Ny mall");
  EXPECT_EQ(form.TemplateNameComboBox()->count(), 2);
  EXPECT_EQ(form.NameText(), "Ny mall");

  form.HideDescription();
  // Hiding the description takes 121 pixels off the height, from 221 down to 100.
  EXPECT_EQ(form.size(), QSize(298, 100));
  EXPECT_TRUE(form.DescriptionGroupBox()->isHidden());
}

TEST(TemplateNameFormTest, OkGivesTheTypedNameAndCancelRefuses) {
  TNoSelectTemplateFileNameForm form;
  PressLater(form.OKButton(), "Typed", form.TemplateNameComboBox());
  // OK makes ShowModal return true and keeps the text typed into the combo box.
  EXPECT_TRUE(form.ShowModal());
  EXPECT_EQ(form.NameText(), "Typed");
  form.DescriptionMemo()->setPlainText("memo");
  EXPECT_EQ(form.DescriptionText(), "memo");
  PressLater(form.CancelButton());
  EXPECT_FALSE(form.ShowModal());
}

TEST(TemplateNameFormTest, ExecuteWithTheForm) {
  const QString folder = test::MakeTempFolder();
  test::MakeTemplate(folder + "/a.wft", test::Fixture("Existing"));
  TNoSelectTemplateFileNameForm form;
  TTemplateMetadata base(TTemplateKind::Single, "");
  base.Description = "Base";
  PressLater(form.OKButton(), "New one", form.TemplateNameComboBox());
  std::unique_ptr<TTemplateMetadata> made;
  QString fileName;
  // Execute shows the form, which the timer closes with OK after typing New one; the file name is
  // the folder plus the typed name plus the wft extension.
  ASSERT_TRUE(TNoSelectTemplateFileName::Execute(form, folder, QString(), "wft", "WorkflowTemplate", base, {},
                                                 made, fileName));
  EXPECT_EQ(fileName, folder + "/New one.wft");
  EXPECT_EQ(made->Name, "New one");
  // The name list was filled with the name of the existing a.wft template.
  EXPECT_EQ(form.TemplateNameComboBox()->itemText(0), "Existing");
}

}  // namespace
}  // namespace jov
