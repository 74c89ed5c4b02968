/*
 * Tests loading translated strings from a satellite text file that sits beside the running program
 * and is named after a language id. The fixture writes a small ELF program, with or without a
 * stamp section, installs it as the running program, and writes satellites whose first line
 * carries a stamp. LoadLanguage accepts a satellite only when both stamps exist and match; ResStr
 * then serves its texts, falling back to the built-in English. Failures raise exceptions whose
 * message text is compared, and they leave the strings already in use in place.
 */
#include "shared/framework/LocalizationUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "platform/Exception.h"
#include "shared/framework/FrameworkMessages.h"
#include "shared/framework/Programs.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/ElfBuilder.h"
#include "tests/support/FakeShell.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using L = TLocalizationUtils;

// These are the locale ids whose satellites end in SVE and NOR, as the file-name test shows.
constexpr quint32 kSwedish = 1053;
constexpr quint32 kNorwegian = 1044;

// Four little-endian bytes, the form the stamp section holds.
QByteArray StampBytes(quint32 stamp) {
  QByteArray b;
  test::AppendLe(b, stamp, 4);
  return b;
}

// A program file with the given stamp (none: no stamp section) in a fresh folder, installed as
// the running program for the test's duration.
class Localization : public ::testing::Test {
 protected:
  // Each call makes a fresh folder, so satellites written for an earlier call are not seen.
  // hasEntry false installs the program without a module entry.
  void UseProgram(std::optional<quint32> stamp, bool hasEntry = true) {
    folder_ = test::MakeTempFolder("prog");
    std::vector<test::ElfSectionContent> sections{{".text", "code"}};
    if (stamp) sections.push_back({kLanguageStampSection, StampBytes(*stamp)});
    program_ = test::WriteFile(folder_ + "/Prog", test::BuildElf(64, sections));
    // The old scope is released before the new one is made, so two installed programs never
    // overlap.
    scope_.reset();
    scope_ = std::make_unique<TModuleList::ScopedProgram>(program_, hasEntry);
  }
  void SetUp() override { UseProgram(0x0BADF00D); }

  QString Satellite(const char* abbreviation, const QByteArray& contents) {
    return test::WriteFile(folder_ + "/Prog." + abbreviation, contents);
  }
  QString Satellite(const char* abbreviation, quint32 stamp, const QByteArray& lines) {
    // The stamp is written as eight lowercase hex digits with leading zeros; e.g. 0xABC gives
    // QDLANGCRC32=00000abc.
    return Satellite(abbreviation,
                     "QDLANGCRC32=" + QByteArray::number(stamp, 16).rightJustified(8, '0') + "\n" + lines);
  }

  // Only Exception is caught. A call that returns normally is a test failure, and other exception
  // types pass through.
  static void ExpectMessage(const std::function<void()>& call, const QString& message) {
    try {
      call();
      ADD_FAILURE() << "no exception, wanted: " << message.toStdString();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }

  QString folder_;
  QString program_;
  std::unique_ptr<TModuleList::ScopedProgram> scope_;
};

TEST_F(Localization, LanguageIdsAndLocaleIds) {
  // The sublanguage sits above a 10-bit primary language and the sort id from bit 16 up. Primary
  // 29 with sublanguage 1 gives 1024 + 29 = 1053, and MakeLangId(20, 2) gives 2048 + 20 = 0x0814.
  EXPECT_EQ(L::MakeLCID(L::MakeLangId(29, 1), 0), 1053u);
  EXPECT_EQ(L::MakeLCID(L::MakeLangId(20, 1), 0), 1044u);
  EXPECT_EQ(L::MakeLCID(L::MakeLangId(9, 1), 0), 1033u);
  EXPECT_EQ(L::MakeLangId(20, 2), 0x0814);
  EXPECT_EQ(L::MakeLCID(0x0407, 1), 0x00010407u);
}

TEST_F(Localization, SatelliteFileNames) {
  struct Case {
    const char* program;
    quint32 lcid;
    const char* satellite;
  };
  // The abbreviation is appended to the whole file name and replaces no extension, even with dots
  // in the folder or the name. An id without a known abbreviation gives an empty name.
  const Case cases[] = {
      {"/opt/app/Ploverk", kSwedish, "/opt/app/Ploverk.SVE"},
      {"/opt/app/Quillon", kNorwegian, "/opt/app/Quillon.NOR"},
      {"/opt/app/Quillon.bin", 1033, "/opt/app/Quillon.ENU"},
      {"/opt/app.d/Quillon", kNorwegian, "/opt/app.d/Quillon.NOR"},
      {"/opt/app/Quillon", 0x7777, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(L::SatelliteFileName(c.program, c.lcid), c.satellite) << c.program;
}

TEST_F(Localization, EqualStampReplacesTextsAndKeepsEnglishForMissingOnes) {
  Satellite("SVE", 0x0BADF00D, "# comment\nSHello=Hej\r\nSLines=rad 1\\nrad 2\\t\\\\\n\nSEmpty=\n");
  L::LoadLanguage(kSwedish, false);
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hej");
  EXPECT_EQ(ResStr("SLines", "lines"), "rad 1\nrad 2\t\\");
  EXPECT_EQ(ResStr("SEmpty", "Empty"), "");
  EXPECT_EQ(ResStr("SOnlyEnglish", "Only English"), "Only English");
  // The stamp line itself is not served as a string.
  EXPECT_EQ(ResStr("QDLANGCRC32", "stamp"), "stamp");
}

TEST_F(Localization, BuiltInLanguageLoadsNothingUnlessForced) {
  Satellite("ENU", 0x0BADF00D, "SHello=Howdy\n");
  // 1033 is the language built into the program, so without force no module is loaded even though
  // a satellite exists.
  L::LoadLanguage(1033, false);
  EXPECT_EQ(TModuleList::GetInstance().ResourceModule(), nullptr);
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hello");
  L::LoadLanguage(1033, true);
  EXPECT_EQ(ResStr("SHello", "Hello"), "Howdy");
}

TEST_F(Localization, StampMismatchIsRejectedAndBuiltInTextsStay) {
  struct Case {
    const char* what;
    std::optional<quint32> programStamp;
    QByteArray satellite;
  };
  // Every malformed or missing stamp on either side gives the same older-than message. The stamp
  // must be exactly eight hex digits, with no sign.
  const Case cases[] = {
      {"different stamp", 0x0BADF00D, "QDLANGCRC32=0BADF00E\nSHello=Hej\n"},
      {"satellite without stamp", 0x0BADF00D, "SHello=Hej\n"},
      {"stamp not eight hex digits", 0x0BADF00D, "QDLANGCRC32=BADF00D\nSHello=Hej\n"},
      {"stamp with a sign", 0x0BADF00D, "QDLANGCRC32=+BADF00D\nSHello=Hej\n"},
      {"program without stamp", std::nullopt, "QDLANGCRC32=0BADF00D\nSHello=Hej\n"},
      {"empty satellite", 0x0BADF00D, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseProgram(c.programStamp);
    const QString satellite = Satellite("SVE", c.satellite);
    ExpectMessage([] { L::LoadLanguage(kSwedish, false); },
                  "Translationfile " + satellite + " is older than " + program_);
    EXPECT_EQ(ResStr("SHello", "Hello"), "Hello");
  }
}

TEST_F(Localization, ProgramThatIsNoElfFileHasNoStamp) {
  // The installed program is overwritten with a script, whose stamp cannot be read; this is
  // reported like a mismatch.
  test::WriteFile(program_, "#!/bin/sh\n");
  const QString satellite = Satellite("SVE", 0x0BADF00D, "SHello=Hej\n");
  ExpectMessage([] { L::LoadLanguage(kSwedish, false); },
                "Translationfile " + satellite + " is older than " + program_);
}

TEST_F(Localization, UnreadableSatelliteRaisesTheSystemError) {
  // The OS error text reaches the message: first a missing file, then a folder in the satellite's
  // place. An id with no satellite name also ends in the missing-file error.
  EXPECT_THROW(L::LoadLanguage(kSwedish, false), EOSError);
  ExpectMessage([] { L::LoadLanguage(kSwedish, false); }, qt_error_string(ENOENT));
  QDir(folder_).mkdir("Prog.SVE");
  ExpectMessage([] { L::LoadLanguage(kSwedish, false); }, qt_error_string(EISDIR));
  ExpectMessage([] { L::LoadLanguage(0x7777, false); }, qt_error_string(ENOENT));
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hello");
}

TEST_F(Localization, ProgramWithoutModuleEntryCannotSwitch) {
  UseProgram(0x0BADF00D, false);
  Satellite("SVE", 0x0BADF00D, "SHello=Hej\n");
  // Without a module entry the satellite cannot be attached, so the strings stay English.
  ExpectMessage([] { L::LoadLanguage(kSwedish, false); }, "Error calling SetResourceHInstance");
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hello");
}

TEST_F(Localization, SecondLoadReplacesTheFirstSatellite) {
  Satellite("SVE", 0x0BADF00D, "SHello=Hej\nSSwedishOnly=Bara svenska\n");
  Satellite("NOR", 0x0BADF00D, "SHello=Hei\n");
  L::LoadLanguage(kSwedish, false);
  // A weak pointer watches the first module without keeping it alive.
  std::weak_ptr<const TResourceModule> first = TModuleList::GetInstance().ResourceModule();
  EXPECT_EQ(ResStr("SSwedishOnly", "Swedish only"), "Bara svenska");
  L::LoadLanguage(kNorwegian, false);
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hei");
  // A text only the first satellite had falls back to English, not to the old translation.
  EXPECT_EQ(ResStr("SSwedishOnly", "Swedish only"), "Swedish only");
  EXPECT_TRUE(first.expired()) << "the first satellite is released";
}

TEST_F(Localization, FailedLoadKeepsTheSatelliteInUse) {
  Satellite("SVE", 0x0BADF00D, "SHello=Hej\n");
  Satellite("NOR", 0x12345678, "SHello=Hei\n");
  L::LoadLanguage(kSwedish, false);
  // The stamp mismatch throws before the Swedish module is replaced.
  EXPECT_THROW(L::LoadLanguage(kNorwegian, false), Exception);
  EXPECT_EQ(ResStr("SHello", "Hello"), "Hej");
}

TEST_F(Localization, ReadLanguageStamp) {
  quint32 stamp = 1;
  // False for a null module and for a missing program; the satellite form also accepts lowercase
  // hex.
  EXPECT_FALSE(L::ReadLanguageStamp(nullptr, stamp));
  EXPECT_TRUE(L::ReadLanguageStamp(TResourceModule::OpenProgram(program_), stamp));
  EXPECT_EQ(stamp, 0x0BADF00Du);
  EXPECT_FALSE(L::ReadLanguageStamp(TResourceModule::OpenProgram(folder_ + "/missing"), stamp));
  EXPECT_TRUE(L::ReadLanguageStamp(TResourceModule::ParseSatellite("s", "QDLANGCRC32=fffffffe\n"), stamp));
  EXPECT_EQ(stamp, 0xFFFFFFFEu);
}

// The build gives each program and the satellites it writes beside it the same stamp.
TEST_F(Localization, BuiltProgramsAcceptTheirSatellites) {
  // Uses the programs and satellites from the build output folder, copying them into a temp folder
  // so that only the copies are installed as the running program.
  const QString bin = qEnvironmentVariable("JOV_BIN_DIR");
  struct Case {
    const char* program;
    quint32 lcid;
    const char* abbreviation;
  };
  for (const Case& c : {Case{"Quillon", kNorwegian, "NOR"}, Case{"Ploverk", kSwedish, "SVE"}}) {
    const QString program = bin + "/" + c.program;
    if (c.program == QLatin1String("Ploverk") && !QFile::exists(program)) continue;  // desktop not built
    SCOPED_TRACE(c.program);
    const QString copy = test::MakeTempFolder("bin") + "/" + c.program;
    ASSERT_TRUE(QFile::copy(program, copy));
    ASSERT_TRUE(QFile::copy(program + "." + c.abbreviation, copy + "." + c.abbreviation));
    TModuleList::ScopedProgram scope(copy);
    L::LoadLanguage(c.lcid, false);
    // A message that differs from its English default shows the satellite's texts are in use.
    EXPECT_NE(ResStr("SLangFileOlder", "Translationfile %1 is older than %2"),
              "Translationfile %1 is older than %2");
  }
}

TEST_F(Localization, FrameworkMessagesUseTheirMessageTableTexts) {
  // A translation of the message table reaches the messages the file and shell helpers show.
  Satellite("NOR", 0x0BADF00D,
            "SMsg1709NoWebBrowser=Ingen nettleser\nSMsg1715CannotCreateTempPath=Ingen mappe %1, bruker %2\n");
  L::LoadLanguage(kNorwegian, false);
  QStringList shown;
  // Each framework message is recorded as number:text so the translated table text can be
  // compared.
  const ScopedFrameworkMessageHook hook([&](FrameworkMessageKind, int number, const QString& text) {
    shown << QString::number(number) + ":" + text;
  });
  test::FakeShell shell;
  const ScopedShell useShell(shell);
  // No browser: the box that takes no keys.
  const test::ScopedRecordingMessages notices;
  // The fake shell offers no handler, so the no-browser notice shows the translated 1709 text.
  ShellOpenUrl("https://example.com/");
  EXPECT_EQ(notices->noticed, QStringList({"1709 Ingen nettleser"}));
  const QString blocker = test::WriteFile(test::MakeTempFolder("block") + "/file", "x");
  // The temp folder lies below a plain file, so it cannot be created. Message 1715 then names it
  // with a trailing separator, together with the fallback path that GetTempFilePath returns.
  const ScopedTempFolderSetting setting([&](const QString&) { return blocker + "/temp"; });
  const QString fallback = GetTempFilePath();
  EXPECT_EQ(shown,
            QStringList({QStringLiteral("1715:Ingen mappe %1/temp/, bruker %2").arg(blocker, fallback)}));
}

}  // namespace
}  // namespace jov
