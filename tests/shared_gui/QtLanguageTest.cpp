/*
 * Checks that a QtLanguage for Swedish, while the Swedish program texts are in place, turns Qt's
 * own file dialogs, print dialog and line-edit context menu Swedish and switches the default
 * locale's date and number formats. It also checks that without those texts, or once the object is
 * destroyed, Qt keeps its English strings and the former locale. Texts gathers the readable
 * strings of a window, and each Window entry lists strings that must appear and strings that must
 * not.
 */
#include "shared/framework/QtLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

#include "tests/support/Screenshot.h"
#include "tests/support/SwedishTexts.h"

namespace jov {
namespace {

constexpr quint32 kSwedish = 1053;

// Every text a person reads on a window: labels, buttons, group titles and menu entries.
QStringList Texts(QWidget& window) {
  QStringList texts;
  for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts << button->text();
  for (const QGroupBox* box : window.findChildren<QGroupBox*>()) texts << box->title();
  // A menu entry is its text, a tab and its shortcut.
  for (const QAction* action : window.actions()) texts << action->text().section(u'\t', 0, 0);
  return texts;
}

std::unique_ptr<QFileDialog> FileDialog(QFileDialog::AcceptMode mode) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QDir::homePath());
  // Qt's own widget dialog is used so that findChildren can read its labels and buttons.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  return dialog;
}

// The windows of Qt's own that the desktop shows, and what Qt writes on them.
struct Window {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  QStringList english, swedish;
};

class QtLanguageTest : public ::testing::Test {
 protected:
  std::unique_ptr<QWidget> OpenDialog() { return FileDialog(QFileDialog::AcceptOpen); }

  // Kept as a fixture member because the print dialog is built on its address and must not outlive
  // it.
  QPrinter printer{QPrinter::HighResolution};
  QLineEdit edit{"text"};
  const std::vector<Window> windows = {
      {"open-dialog",
       [this] { return OpenDialog(); },
       {"Look in:", "File &name:", "Files of type:", "&Open", "Cancel"},
       {"Leta i:", "Fil&namn:", "Filer av typen:", "&Öppna", "Avbryt"}},
      {"save-dialog",
       [] { return FileDialog(QFileDialog::AcceptSave); },
       {"&Save", "Cancel"},
       {"&Spara", "Avbryt"}},
      {"print-dialog",
       [this] { return std::make_unique<QPrintDialog>(&printer); },
       {"&Name:", "Location:", "Type:", "P&roperties", "&Print", "Cancel", "Printer"},
       {"&Namn:", "Plats:", "Typ:", "&Egenskaper", "Skriv &ut", "Avbryt", "Skrivare"}},
      {"line-edit-menu",
       [this] { return std::unique_ptr<QWidget>(edit.createStandardContextMenu()); },
       {"&Undo", "&Copy", "&Paste", "Select All"},
       {"&Ångra", "&Kopiera", "Klistra &in", "Markera alla"}},
  };
};

// Qt's own dialogs and menus stayed English inside the Swedish program, and its dates read
// "1 Jan 2026".
TEST_F(QtLanguageTest, QtsDialogsMenusAndDatesFollowTheSwedishSatellite) {
  test::ScopedSwedishTexts swedish;
  const QtLanguage language(kSwedish);
  ASSERT_TRUE(language.Active());
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    const std::unique_ptr<QWidget> window = w.make();
    const QStringList texts = Texts(*window);
    for (const QString& text : w.swedish) EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    for (const QString& text : w.english) EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    // Shown only after the texts were read; the screenshot records how each window looks in
    // Swedish.
    window->show();
    test::SaveScreenshot(*window, QStringLiteral("qt-swedish-") + w.name);
  }
  // Swedish formats give an ISO-style short date and a comma decimal with a non-breaking space
  // between thousands.
  EXPECT_EQ(QLocale().toString(QDate(2026, 1, 1), QLocale::ShortFormat), "2026-01-01");
  EXPECT_EQ(QLocale().toString(1234.5, 'f', 2), QString("1\u00a0234,50"));
}

TEST_F(QtLanguageTest, BuiltInTextsLeaveQtAsItWas) {
  const QString before = QLocale().name();
  {
    const QtLanguage language(kSwedish);
    // Without the Swedish texts no satellite is loaded, so the object stays inactive and changes
    // neither the locale nor Qt's dialog texts.
    EXPECT_FALSE(language.Active()) << "no satellite is loaded";
    EXPECT_EQ(QLocale().name(), before);
    EXPECT_TRUE(Texts(*OpenDialog()).contains("Look in:"));
  }
  {
    test::ScopedSwedishTexts swedish;
    { const QtLanguage language(kSwedish); }
    // Once it is gone, Qt is as it was.
    EXPECT_EQ(QLocale().name(), before);
    // The open dialog shows English again after the object is destroyed.
    EXPECT_TRUE(Texts(*OpenDialog()).contains("Look in:"));
  }
}

}  // namespace
}  // namespace jov
