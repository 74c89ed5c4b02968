/*
 * Checks how BeginSaveParticipants and EndSaveParticipants walk a list of items, skipping entries
 * that are not storage participants. Fake participants write each begin and end call into a log
 * kept by the fixture, and can be told to throw from either call. NullWriter drops every entry, so
 * the tests observe only the order of calls and the errors that come out. ParticipantsOf is used
 * on vectors of both unique_ptr and shared_ptr.
 */
#include "shared/storage/SaveParticipants.h"

#include <gtest/gtest.h>

#include <memory>

namespace jov {
namespace {

class NullWriter : public IStorageWriter {
 public:
  void WriteEntry(IStorageWriteEntry&, const TXMLEntryType&) override {}
};

// Some items of a save are participants, some are not.
class Item {
 public:
  virtual ~Item() = default;
};

// Derives from Item as well as IStorageParticipant, so ParticipantsOf has to pick the participants
// out of a list of plain Items.
class Participant : public Item, public IStorageParticipant {
 public:
  Participant(QStringList& log, QString name, bool failBegin = false, bool failEnd = false)
      : log_(log), name_(std::move(name)), failBegin_(failBegin), failEnd_(failEnd) {}
  void BeginSave(IStorageWriter&) override {
    log_ << "begin " + name_;
    // The call is logged before it throws, so a failed begin still shows up in the log.
    if (failBegin_) throw Exception("begin failed " + name_);
  }
  void EndSave(IStorageWriter&) override {
    log_ << "end " + name_;
    if (failEnd_) throw Exception(name_ + " end failed");
  }

 private:
  // Refers to the fixture's log, so a Participant must not outlive the fixture.
  QStringList& log_;
  QString name_;
  bool failBegin_;
  bool failEnd_;
};

class SaveParticipantsTest : public ::testing::Test {
 protected:
  QStringList log_;
  NullWriter writer_;
};

TEST_F(SaveParticipantsTest, FailedBeginEndsOnlyTheOnesBegun) {
  std::vector<std::unique_ptr<Item>> items;
  items.push_back(std::make_unique<Participant>(log_, "a", false, true));
  // A plain Item is not a participant and gets neither call.
  items.push_back(std::make_unique<Item>());
  items.push_back(std::make_unique<Participant>(log_, "b", true));
  items.push_back(std::make_unique<Participant>(log_, "c"));
  try {
    BeginSaveParticipants(ParticipantsOf(items), writer_);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // Participant a also throws from its end during the rollback, but that error must not replace
    // b's.
    EXPECT_EQ(e.Message(), "begin failed b") << "the error of the failed begin, not of the rollback";
  }
  // Only a, whose begin succeeded, is ended; b, whose begin threw, is not ended, and c is never
  // begun.
  EXPECT_EQ(log_, QStringList({"begin a", "begin b", "end a"}));
}

TEST_F(SaveParticipantsTest, EndRunsOnAllAndJoinsTheErrors) {
  // The null entry sits between participants and must be passed over without stopping the walk.
  std::vector<std::shared_ptr<Item>> items{std::make_shared<Participant>(log_, "a", false, true), nullptr,
                                           std::make_shared<Participant>(log_, "b"),
                                           std::make_shared<Participant>(log_, "c", false, true)};
  try {
    EndSaveParticipants(ParticipantsOf(items), writer_, -1);
    ADD_FAILURE() << "no error";
  } catch (const EStorageException& e) {
    // Every failure is collected, and the messages are quoted and joined with commas into one
    // EStorageException.
    EXPECT_EQ(e.Message(), "\"a end failed\",\"c end failed\"");
  }
  EXPECT_EQ(log_, QStringList({"end a", "end b", "end c"}));

  log_.clear();
  // With 1 instead of -1 the walk stops after the first participant, which still throws because a
  // fails on end.
  EXPECT_THROW(EndSaveParticipants(ParticipantsOf(items), writer_, 1), EStorageException);
  EXPECT_EQ(log_, QStringList({"end a"}));
  log_.clear();
  // The end failures leave the participants usable, so a later begin reaches all three.
  BeginSaveParticipants(ParticipantsOf(items), writer_);
  EXPECT_EQ(log_, QStringList({"begin a", "begin b", "begin c"}));
}

}  // namespace
}  // namespace jov
