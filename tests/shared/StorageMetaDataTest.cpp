/*
 * Tests TStorageMetaData, which keeps metadata as an ordered list of Name=Value lines with lookup
 * that ignores case. It writes dates in a fixed text form. GetText scrambles the comment text into
 * hex digits, and SetText reads it back whether it is scrambled or plain. ScopedClock pins the
 * clock so that the default Created and LastModified lines can be predicted. The cases fix edge
 * behaviour: NUL characters and line breaks in values, invalid dates, odd hex lengths, and the
 * repair of a DeklMode entry.
 */
#include "shared/storage/StorageMetaData.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/text/Windows1252.h"
#include "shared/storage/JOVCrypt.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {
namespace {

// Builds the scrambled form that SetText recognizes, reading ScrambleText's bytes as Latin-1.
QString Scrambled(const QByteArray& plain) { return QString::fromLatin1(ScrambleText(plain)); }

TEST(StorageMetaData, NewObjectHasEnvironmentAndBothDates) {
  // Seconds are dropped: 14:05:59 is stored as 14:05 in both date lines, and GetCreated reads it
  // back as 14:05:00.
  ScopedClock clock(QDateTime(QDate(2008, 3, 3), QTime(14, 5, 59)));
  TStorageMetaData md;
  // A new object is not Modified, although its default lines have just been filled in.
  EXPECT_FALSE(md.Modified());
  EXPECT_EQ(md.GetPlainText(),
            "JovEnvironment=win32\r\nCreated=2008-03-03 14:05\r\nLastModified=2008-03-03 14:05\r\n");
  EXPECT_EQ(md.GetText(), TStorageMetaData::EncodeText(md.GetPlainText()));
  EXPECT_EQ(md.GetCreated(), QDateTime(QDate(2008, 3, 3), QTime(14, 5)));
}

TEST(StorageMetaData, SetAndGetFollowNameRules) {
  TStorageMetaData md;
  md.SetModified(false);
  // Only the first = separates name from value, so the value keeps A=B=C.
  md.SetMetaData("Template", "A=B=C");
  EXPECT_TRUE(md.Modified());
  EXPECT_EQ(md.GetMetaData("template"), "A=B=C");
  EXPECT_EQ(md.GetMetaData("TEMPLATE"), "A=B=C");
  md.SetMetaData("TEMPLATE", "x");  // replaces in place, respelled
  // The new spelling replaces the old name at index 3, after the three default lines, so the count
  // stays 4.
  EXPECT_EQ(md.Lines().at(3), "TEMPLATE=x");
  EXPECT_EQ(md.Lines().size(), 4);
  md.SetMetaData("created", "");  // deletes
  EXPECT_EQ(md.GetMetaData("Created"), "");
  EXPECT_EQ(md.Lines().size(), 3);
  md.SetModified(false);
  // An empty value removes a line, and Modified is set even when no line matched.
  md.SetMetaData("Missing", "");  // nothing to delete, still counts as a change
  EXPECT_TRUE(md.Modified());
  EXPECT_EQ(md.Lines().size(), 3);
  EXPECT_EQ(md.GetMetaData("Absent"), "");
}

TEST(StorageMetaData, GuardRejectsLineBreaksAndNul) {
  struct Case {
    QString value;
    int code;
  };
  // The reported code is the first forbidden character in the value. So \n\r gives 10, and a NUL
  // before CR gives 0.
  const Case cases[] = {
      {QString("a\rb"), 13}, {QString("a\nb"), 10}, {QString(QChar(0)) + "\r", 0}, {QString("\n\r"), 10}};
  for (const Case& c : cases) {
    TStorageMetaData md;
    md.SetModified(false);
    const QStringList before = md.Lines();
    try {
      md.SetMetaData("Password", c.value);
      ADD_FAILURE() << "no exception for code " << c.code;
    } catch (const EStorageException&) {
      // The storage-specific catch must come first, so that a throw of that class fails the test
      // instead of matching Exception.
      ADD_FAILURE() << "must be the general exception class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                QString("A value with a character #%1 has been set in TStorageMetaData.SetMetaData "
                        "with Name Password")
                    .arg(c.code));
    }
    // A rejected set leaves both the lines and Modified untouched.
    EXPECT_EQ(md.Lines(), before);
    EXPECT_FALSE(md.Modified());
  }
}

TEST(StorageMetaData, DateTexts) {
  struct Case {
    QString text;
    QDateTime value;
  };
  // TextToDateTime returns 1899-12-30 00:00 for any text it cannot parse, including impossible
  // dates and times and other layouts.
  const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
  const Case cases[] = {
      {"2008-03-03 14:05", QDateTime(QDate(2008, 3, 3), QTime(14, 5))},
      {"2008-03-03", QDateTime(QDate(2008, 3, 3), QTime(0, 0))},
      {"2008-3-3 4:05:30", QDateTime(QDate(2008, 3, 3), QTime(4, 5, 30))},
      {"", zero},
      {"yesterday", zero},
      {"2008-02-30", zero},
      {"2008-03-03 25:00", zero},
      {"03.03.2008", zero},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TStorageMetaData::TextToDateTime(c.text), c.value) << c.text.toStdString();

  // Exactly midnight prints the date alone, but one second later prints hours and minutes too.
  // Years are padded to four digits, and an invalid QDateTime gives empty text.
  EXPECT_EQ(TStorageMetaData::DateTimeToText(QDateTime(QDate(2008, 3, 3), QTime(0, 0))), "2008-03-03");
  EXPECT_EQ(TStorageMetaData::DateTimeToText(QDateTime(QDate(2008, 3, 3), QTime(0, 0, 1))),
            "2008-03-03 00:00");
  EXPECT_EQ(TStorageMetaData::DateTimeToText(QDateTime(QDate(987, 12, 1), QTime(9, 7, 59))),
            "0987-12-01 09:07");
  EXPECT_EQ(TStorageMetaData::DateTimeToText(QDateTime()), "");

  TStorageMetaData md;
  md.SetMetaData("Created", "not a date");
  EXPECT_EQ(md.GetCreated(), zero);
}

TEST(StorageMetaData, SetTextReadsPlainAndScrambledComments) {
  struct Case {
    const char* label;
    QString comment;
    QStringList lines;
  };
  const QByteArray plain("Name=Acme\r\nSSN=556677-8899\r\n");
  // Hex is read in either case and a trailing odd digit is ignored. Both the short and the
  // 16-digit hex inputs give no lines. CR, LF or CR LF each end a line, a NUL ends the whole text,
  // and text that is neither hex nor pairs is kept as one line.
  const Case cases[] = {
      {"plain", QString::fromLatin1(plain), {"Name=Acme", "SSN=556677-8899"}},
      {"upper hex", Scrambled(plain), {"Name=Acme", "SSN=556677-8899"}},
      {"lower hex", Scrambled(plain).toLower(), {"Name=Acme", "SSN=556677-8899"}},
      {"odd digit", Scrambled(plain) + "A", {"Name=Acme", "SSN=556677-8899"}},
      {"hex under 16 digits", "0123456789abcde", {}},
      {"16 digits", "0100000000000000", {}},
      {"line breaks", "a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"no trailing break", "a=1", {"a=1"}},
      {"nul ends the text", QString("a=1\r\nb=2") + QChar(0) + "\r\nc=3", {"a=1", "b=2"}},
      {"neither hex nor pairs", "just some words", {"just some words"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    TStorageMetaData md;
    md.SetModified(false);
    md.SetText(c.comment);
    EXPECT_EQ(md.Lines(), c.lines) << c.label;
    // Reading text never marks the object Modified.
    EXPECT_FALSE(md.Modified()) << c.label;
  }
}

TEST(StorageMetaData, DeklModeNulIsRepairedOnlyInScrambledText) {
  // The NUL after DeklMode= becomes 0 only when the text arrives scrambled; in plain text it ends
  // the text.
  const QByteArray withNul = QByteArray("A=1\r\nDeklMode=") + '\0' + QByteArray("\r\nB=2\r\n");
  TStorageMetaData md;
  md.SetText(Scrambled(withNul));
  EXPECT_EQ(md.Lines(), QStringList({"A=1", "DeklMode=0", "B=2"}));
  EXPECT_EQ(md.GetMetaData("DeklMode"), "0");

  md.SetText(QString::fromLatin1(withNul));  // plain: the NUL ends the text
  EXPECT_EQ(md.Lines(), QStringList({"A=1", "DeklMode="}));

  // Case-sensitive key; a NUL elsewhere still ends the text.
  md.SetText(Scrambled(QByteArray("deklmode=") + '\0' + "\r\nB=2"));
  // deklmode does not match the key, which is case-sensitive, so its NUL ends the text as usual.
  EXPECT_EQ(md.Lines(), QStringList({"deklmode="}));
  // Key at the very end: nothing to repair, nothing read past the end.
  md.SetText(Scrambled("X=1\r\nDeklMode"));
  EXPECT_EQ(md.Lines(), QStringList({"X=1", "DeklMode"}));
  // Only the first occurrence counts.
  md.SetText(Scrambled(QByteArray("DeklMode=1\r\nDeklMode=") + '\0' + "\r\nC=3"));
  // Only the first DeklMode is repaired, so the second one keeps its NUL, and the text ends there.
  EXPECT_EQ(md.Lines(), QStringList({"DeklMode=1", "DeklMode="}));
}

TEST(StorageMetaData, TextRoundTripKeepsSingleByteCharacters) {
  TStorageMetaData md;
  // The euro sign lies outside Latin-1 but survives, because the plain text is converted to
  // Windows-1252 before scrambling, as the last check shows.
  md.SetMetaData("Name", QString::fromUtf8("Åsa Öberg €"));
  md.SetMetaData("Password", "p=w d");
  const QString comment = md.GetText();
  // The scrambled comment consists only of uppercase hex digits.
  for (QChar c : comment) ASSERT_TRUE(QString("0123456789ABCDEF").contains(c));
  TStorageMetaData copy;
  copy.SetText(comment);
  EXPECT_EQ(copy.Lines(), md.Lines());
  EXPECT_EQ(copy.GetPassword(), "p=w d");
  EXPECT_EQ(UnscrambleHexText(comment.toLatin1()), ToWindows1252(md.GetPlainText()));
}

TEST(StorageMetaData, AssignCopiesLinesAndModified) {
  TStorageMetaData source;
  source.SetMetaData("Description", "Year end");
  TStorageMetaData target;
  target.SetText("x=1");
  // Assign replaces the target's lines and copies the source's Modified flag, which is true
  // because SetMetaData set it.
  target.Assign(&source);
  EXPECT_EQ(target.Lines(), source.Lines());
  EXPECT_TRUE(target.Modified());
  EXPECT_EQ(target.GetDescription(), "Year end");
  // Assign(nullptr) leaves the target as it was.
  target.Assign(nullptr);
  EXPECT_EQ(target.Lines(), source.Lines());
}

}  // namespace
}  // namespace jov
