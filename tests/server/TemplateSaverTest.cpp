/*
 * Drives TTemplateSaver and the name dialog through a scripted UI. Each ShowModal takes the next
 * Showing from a queue, while a ViewLog records the offered names, a hidden description box and
 * the name text at each showing. The fixture creates a templates folder and an edited workflow
 * source, and initialises common settings (finalised in TearDown). Message boxes are recorded and
 * answered from a queue, and a fixed clock makes creation dates comparable. Tests check the
 * returned path, the dialogs and messages, and the written metadata and Data.xml.
 */
#include "server/storage/TemplateSaver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <deque>

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/storage/StorageExceptions.h"
#include "shared/templates/TemplateFile.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::Fixture;
using test::MakeTempFolder;
using test::MakeTemplate;
using test::ReadFile;
using test::WriteFile;
using test::ZipItem;

// One showing of the form: the button pressed and what the user typed.
struct Showing {
  // ShowModal returns this: true for OK, false for cancel.
  bool ok;
  QString name;
  QString description;
};

struct ViewLog {
  // Holds the list from the latest SetNameItems call; each call replaces it.
  QStringList items;
  bool descriptionHidden = false;
  QStringList shownWith;  // the name text each time the form was shown
};

// Refers to the script and log owned by ScriptedUi, so every view shares one queue; the UI must
// outlive its views.
class ScriptedView : public ITemplateNameView {
 public:
  ScriptedView(std::deque<Showing>& script, ViewLog& log) : script_(script), log_(log) {}
  void SetNameItems(const QStringList& items) override { log_.items = items; }
  void HideDescription() override { log_.descriptionHidden = true; }
  void SetNameText(const QString& text) override { name_ = text; }
  QString NameText() const override { return name_; }
  QString DescriptionText() const override { return description_; }
  // The name is logged before the showing is applied, so shownWith holds the text the saver filled
  // in. An empty script answers as cancel, so extra showings end the loop instead of repeating.
  bool ShowModal() override {
    log_.shownWith.append(name_);
    if (script_.empty()) return false;
    const Showing s = script_.front();
    script_.pop_front();
    name_ = s.name;
    description_ = s.description;
    return s.ok;
  }

 private:
  std::deque<Showing>& script_;
  ViewLog& log_;
  QString name_;
  QString description_;
};

class ScriptedUi : public ITemplateSaveUi {
 public:
  std::unique_ptr<ITemplateNameView> CreateNameView() override {
    return std::make_unique<ScriptedView>(script, log);
  }
  // Collects texts shown through the UI itself, apart from the message boxes recorded in
  // messages_.
  void ShowPlainMessage(const QString& text) override { plainMessages.append(text); }

  std::deque<Showing> script;
  ViewLog log;
  QStringList plainMessages;
};

using test::RecordingMessages;

class TemplateSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder("templates");
    source_ = WriteFile(MakeTempFolder("engine") + "/workflow.xml", "<workflow>edited</workflow>");
    TJovCommonSettings::Init("Tessdal Lexfors");
  }
  void TearDown() override { TJovCommonSettings::Finalize(); }

  // The folder for a new template comes from this setting, in TRegistry's default hive.
  void SetTemplateFolderSetting(const QString& value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    reg.WriteString("WorkflowTemplateFiles", value);
  }

  QString Save(const QString& old, bool saveAs, bool isMaster) {
    return TTemplateSaver(ui_).SaveTemplate(source_, old, saveAs, isMaster);
  }

  // The metadata is cloned so that it outlives the temporary TTemplateFile.
  static std::unique_ptr<TTemplateMetadata> Read(const QString& path) {
    return TTemplateFile(path, TTemplateFileMode::tfmRead).Metadata().Clone();
  }

  // Hidden files are listed too, so that left-over temporary files show up.
  QStringList Files() const { return QDir(folder_).entryList(QDir::Files | QDir::Hidden); }

  QString folder_;
  QString source_;
  ScriptedUi ui_;
  std::shared_ptr<RecordingMessages> messages_ = std::make_shared<RecordingMessages>();
  ScopedMessageHandler handler_{messages_};
  // Every date the saver stamps comes from this clock; clock_.Set moves it.
  ScopedClock clock_{QDateTime(QDate(2025, 2, 14), QTime(10, 30))};
};

// With no old template, the form still opens with the default name and no description box. master
// picks System state over User. The description copies the name and the date is the clock's.
TEST_F(TemplateSaverTest, NewTemplateGoesIntoTheCommonFolderAsSystemOnlyForMaster) {
  SetTemplateFolderSetting(folder_);
  for (const bool master : {true, false}) {
    ui_.script = {{true, master ? "Master plan" : "User plan", ""}};
    const QString written = Save("", false, master);
    const QString expected = folder_ + (master ? "/Master plan.wft" : "/User plan.wft");
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ui_.log.shownWith.last(), "Ny mall");
    EXPECT_TRUE(ui_.log.descriptionHidden);
    const auto m = Read(expected);
    EXPECT_EQ(m->State, master ? TTemplateState::System : TTemplateState::User);
    EXPECT_EQ(m->Name, master ? "Master plan" : "User plan");
    EXPECT_EQ(m->Description, m->Name);
    EXPECT_EQ(m->TemplateType, "WorkflowTemplate");
    EXPECT_EQ(m->BasedOnName, "") << "a new template is based on no template";
    EXPECT_EQ(ToQDate(m->CreationDate), QDate(2025, 2, 14));
    EXPECT_EQ(ZipItem(expected, "Data.xml"), "<workflow>edited</workflow>");
  }
  EXPECT_TRUE(messages_->calls.empty());
}

// An empty folder setting gives "" before any form is shown. With a folder, cancelling the one
// showing also gives "" and writes nothing.
TEST_F(TemplateSaverTest, NoFolderOrCancelWritesNothing) {
  SetTemplateFolderSetting("");
  ui_.script = {{true, "Plan", ""}};
  EXPECT_EQ(Save("", true, false), "");
  EXPECT_TRUE(ui_.log.shownWith.isEmpty()) << "without a template folder no dialog is shown";

  SetTemplateFolderSetting(folder_);
  ui_.script = {{false, "Plan", ""}};
  EXPECT_EQ(Save("", true, false), "");
  EXPECT_EQ(ui_.log.shownWith.size(), 1);
  EXPECT_TRUE(Files().isEmpty());
}

// The form opens with the old description and offers only user templates. The copy is a User
// template based on the old Name, keeps its law and app version, and leaves the old file
// unchanged.
TEST_F(TemplateSaverTest, SaveAsFromASystemTemplate) {
  const QString old = MakeTemplate(folder_ + "/base.wft", Fixture("Annual accounts")
                                                              .Name("AnnualBase")
                                                              .State(TTemplateState::System)
                                                              .Law("Type=Annual")
                                                              .AppVersion("1.2"));
  MakeTemplate(folder_ + "/mine.wft", Fixture("Mine"));
  MakeTemplate(folder_ + "/other.wft", Fixture("Another system").State(TTemplateState::System));
  const QByteArray before = ReadFile(old);
  ui_.script = {{true, "My accounts", ""}};
  const QString written = Save(old, true, false);
  EXPECT_EQ(written, folder_ + "/My accounts.wft");
  EXPECT_EQ(ui_.log.shownWith, QStringList({"Annual accounts"}));
  EXPECT_EQ(ui_.log.items, QStringList({"Mine"})) << "only user templates are offered";
  const auto m = Read(written);
  EXPECT_EQ(m->BasedOnName, "AnnualBase");
  EXPECT_EQ(m->Name, "My accounts");
  EXPECT_EQ(m->State, TTemplateState::User);
  EXPECT_EQ(m->LawOfTemplate, "Type=Annual");
  EXPECT_EQ(m->AppVersion, "1.2");
  EXPECT_EQ(ReadFile(old), before);
}

// Both typed names match "Quarterly" except for case, so each asks to overwrite. No brings the
// form back; Yes overwrites. The target keeps its name, description and law, but gets the clock's
// current date and the new data.
TEST_F(TemplateSaverTest, OverwritingAUserTemplateByItsDescription) {
  clock_.Set(QDateTime(QDate(2020, 1, 2), QTime(8, 0)));
  const QString old = MakeTemplate(folder_ + "/base.wft", Fixture("Base"));
  const QString target =
      MakeTemplate(folder_ + "/target.wft", Fixture("Quarterly").Name("Q").Law("Type=Tax"));
  clock_.Set(QDateTime(QDate(2025, 2, 14), QTime(10, 30)));
  messages_->answers = {TJOVAskResult::No, TJOVAskResult::Yes};
  ui_.script = {{true, "QUARTERLY", ""}, {true, "quarterly", ""}};
  EXPECT_EQ(Save(old, true, false), target);
  ASSERT_FALSE(messages_->calls.empty());
  EXPECT_EQ(messages_->calls.front().askKind, TJOVAskKind::YesNo);
  EXPECT_EQ(messages_->asked,
            QStringList({"3902 The template \"QUARTERLY\" already exists. Do you want to overwrite it?",
                         "3902 The template \"quarterly\" already exists. Do you want to overwrite it?"}));
  const auto m = Read(target);
  EXPECT_EQ(m->Name, "Q");
  EXPECT_EQ(m->Description, "Quarterly");
  EXPECT_EQ(m->LawOfTemplate, "Type=Tax");
  EXPECT_EQ(ToQDate(m->CreationDate), QDate(2025, 2, 14));
  EXPECT_EQ(ZipItem(target, "Data.xml"), "<workflow>edited</workflow>");
  EXPECT_EQ(Files(), QStringList({"base.wft", "target.wft"}));
}

// Without master, a system template's description gives message 3901 and the form again; its
// cancel gives "". With master, the same name only asks to overwrite.
TEST_F(TemplateSaverTest, SystemTemplateNamesAreRefusedUnlessMaster) {
  const QString system =
      MakeTemplate(folder_ + "/sys.wft", Fixture("Standard").State(TTemplateState::System));
  const QByteArray before = ReadFile(system);
  ui_.script = {{true, "standard", ""}, {false, "", ""}};
  EXPECT_EQ(Save(system, true, false), "");
  ASSERT_FALSE(messages_->calls.empty());
  EXPECT_EQ(messages_->calls.front().kind, TJOVMessageKind::Information);
  EXPECT_EQ(messages_->shown,
            QStringList({"3901 The template \"standard\" is a system template and can not be overwritten."}));
  EXPECT_EQ(ui_.log.shownWith.size(), 2) << "the dialog comes back";
  EXPECT_EQ(ReadFile(system), before);

  messages_->shown.clear();
  messages_->answers = {TJOVAskResult::Yes};
  ui_.script = {{true, "Standard", ""}};
  EXPECT_EQ(Save(system, true, true), system);
  EXPECT_EQ(messages_->asked,
            QStringList({"3902 The template \"Standard\" already exists. Do you want to overwrite it?"}));
}

// The first name cleans to nothing, so 3900 reports an empty name and the form returns. "  Pl/a\n?
// " loses its slash, backslash, '?' and spaces to become Plan. Plan.wft and Plan0.wft exist, so
// the file is Plan1.wft.
TEST_F(TemplateSaverTest, NamesAreCleanedAndNumbered) {
  SetTemplateFolderSetting(folder_);
  WriteFile(folder_ + "/Plan.wft", "taken");
  WriteFile(folder_ + "/Plan0.wft", "taken");
  ui_.script = {{true, " <>|:*?\" ", ""}, {true, "  Pl/a\\n?  ", ""}};
  EXPECT_EQ(Save("", true, false), folder_ + "/Plan1.wft");
  EXPECT_EQ(messages_->shown, QStringList({"3900 The created filename is not valid: \"\""}));
  EXPECT_EQ(Read(folder_ + "/Plan1.wft")->Name, "  Pl/a\\n?  ") << "the name itself is kept as typed";
  EXPECT_EQ(ReadFile(folder_ + "/Plan.wft"), "taken");
}

// With no saveAs, no form is shown. A user template keeps its name, law and creation date. A
// system template is refused with a plain message unless master.
TEST_F(TemplateSaverTest, SavingInPlace) {
  const QString user = MakeTemplate(folder_ + "/user.wft", Fixture("Mine").Name("M").Law("Type=Tax"));
  const QString system =
      MakeTemplate(folder_ + "/sys.wft", Fixture("Standard").State(TTemplateState::System));
  const auto userBefore = Read(user);

  EXPECT_EQ(Save(user, false, false), user);
  const auto m = Read(user);
  EXPECT_EQ(m->Name, "M");
  EXPECT_EQ(m->LawOfTemplate, "Type=Tax");
  EXPECT_EQ(m->CreationDate, userBefore->CreationDate) << "in place the old creation date stays";
  EXPECT_EQ(ZipItem(user, "Data.xml"), "<workflow>edited</workflow>");

  const QByteArray systemBefore = ReadFile(system);
  EXPECT_EQ(Save(system, false, false), "");
  EXPECT_EQ(ui_.plainMessages, QStringList({"Du får inte spara över en system-mall."}));
  EXPECT_EQ(ReadFile(system), systemBefore);

  EXPECT_EQ(Save(system, false, true), system);
  EXPECT_EQ(Read(system)->State, TTemplateState::System);
  EXPECT_EQ(ZipItem(system, "Data.xml"), "<workflow>edited</workflow>");
  EXPECT_TRUE(ui_.log.shownWith.isEmpty());
}

// A missing source throws both in place and on save-as, and leaves the old file and the folder as
// they were.
TEST_F(TemplateSaverTest, FailedWriteKeepsTheOldTemplate) {
  const QString user = MakeTemplate(folder_ + "/user.wft", Fixture("Mine"), "<workflow>old</workflow>");
  const QByteArray before = ReadFile(user);
  source_ = folder_ + "/no-such-source.xml";
  EXPECT_THROW(Save(user, false, false), Exception);
  EXPECT_EQ(ReadFile(user), before);

  ui_.script = {{true, "Mine", ""}};
  messages_->answers = {TJOVAskResult::Yes};
  EXPECT_THROW(Save(user, true, false), Exception);
  EXPECT_EQ(ReadFile(user), before);
  EXPECT_EQ(Files(), QStringList({"user.wft"}));
}

TEST_F(TemplateSaverTest, DataOverTheXmlItemLimitIsNotSaved) {
  // Its reader extracts the data whole and refuses more than the XML item limit.
  const QString user = MakeTemplate(folder_ + "/user.wft", Fixture("Mine"), "<workflow>old</workflow>");
  const QByteArray before = ReadFile(user);
  // 64 KiB of spaces plus the tags exceeds the 65536-byte limit set below, and the error must
  // quote the source's path.
  source_ = WriteFile(folder_ + "/big.xml", "<workflow>" + QByteArray(64 * 1024, ' ') + "</workflow>");
  const QString limits = "\\Software\\Tessdal Lexfors\\Common settings\\Limits";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(limits, true));
  reg.WriteString("MaxXmlItemSize", "65536");
  try {
    Save(user, false, false);
    ADD_FAILURE() << "saved";
  } catch (const EStorageException& e) {
    EXPECT_TRUE(e.Message().contains("\"" + source_ + "\"")) << e.Message().toStdString();
  }
  TRegistry().DeleteKey(limits);
  EXPECT_EQ(ReadFile(user), before);
  EXPECT_EQ(Files(), QStringList({"big.xml", "user.wft"}));
}

// MakeFileName adds the slash and the extension to the folder, giving folder/Plan.wft.
TEST(TemplateNameDialogTest, FileNamesInAFolderWithoutSeparator) {
  const QString folder = MakeTempFolder();
  ScriptedUi ui;
  auto view = ui.CreateNameView();
  TNoSelectTemplateFileName dialog(*view);
  const TTemplateMetadata base(TTemplateKind::Single, "");
  dialog.Prepare(folder, QString(), "wft", "WorkflowTemplate", base, {});
  QString fileName;
  ASSERT_TRUE(dialog.MakeFileName(fileName, "Plan"));
  EXPECT_EQ(fileName, folder + "/Plan.wft");
}

// Descriptions from both folders are offered, in the order shown. Run then puts the new file in
// the first folder.
TEST(TemplateNameDialogTest, SecondFolderIsListedToo) {
  const QString first = MakeTempFolder();
  const QString second = MakeTempFolder();
  MakeTemplate(first + "/b.wft", Fixture("beta"));
  MakeTemplate(second + "/a.wft", Fixture("Alpha"));
  ScriptedUi ui;
  auto view = ui.CreateNameView();
  TNoSelectTemplateFileName dialog(*view);
  const TTemplateMetadata base(TTemplateKind::Single, "");
  TTemplateNameOptions options;
  options.showDescription = true;
  dialog.Prepare(first, second, "wft", "WorkflowTemplate", base, options);
  EXPECT_EQ(ui.log.items, QStringList({"Alpha", "beta"}));
  EXPECT_FALSE(ui.log.descriptionHidden);

  // With the description box, a new template takes the memo's text as its long description.
  ui.script = {{true, "Gamma", "line one\nline two"}};
  std::unique_ptr<TTemplateMetadata> made;
  QString fileName;
  ASSERT_TRUE(dialog.Run(made, fileName));
  EXPECT_EQ(fileName, first + "/Gamma.wft");
  EXPECT_EQ(made->LongDescription, "line one\nline two");
}

}  // namespace
}  // namespace jov
