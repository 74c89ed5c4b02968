/*
 * Tests the workflow command queue. Names are registered and matched exactly. Each idle pass runs
 * one queued request in posting order. A busy project holds its request for one pass and is asked
 * only once. Idle work runs from a waiting event loop but not inside a bus wait, and BringToFront
 * restores a minimised main window. Queue stubs out window handling and counts busy questions, and
 * WindowQueue exposes the real window handling.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

#include "desktop/workflow/PloverkCommands.h"
#include "platform/automation/Bus.h"
#include "tests/support/RecordingMessages.h"

namespace jov {
namespace {

// Registered under "BVPloverk"/"Open"; each run appends its three arguments, comma-joined, to the
// test's log.
class RecordingCommand : public TWfCommandBase {
 public:
  RecordingCommand(QStringList& log, bool checkBusy)
      : TWfCommandBase("BVPloverk", "Open", checkBusy), log_(log) {}
  void Execute(const QString& ProjectFileId, const QString& NodeId, const QString& Parameter) override {
    log_ << ProjectFileId + ',' + NodeId + ',' + Parameter;
  }

 private:
  // A reference, so the log must outlive the queue that owns this command.
  QStringList& log_;
};

// A queue that never touches the windows and counts busy questions.
class Queue : public TPloverkCommands {
 public:
  // The busy callback captures this so every question is counted, and it always answers the fixed
  // busy value.
  explicit Queue(bool busy)
      : TPloverkCommands([this, busy](const QString&) {
          ++busyAsked;
          return busy;
        }) {}
  int busyAsked = 0;

 protected:
  void BringToFront() override {}
};

// The queue's own window handling, reachable from the test.
class WindowQueue : public TPloverkCommands {
 public:
  WindowQueue() : TPloverkCommands([](const QString&) { return false; }) {}
  using TPloverkCommands::BringToFront;
};

// An event loop that waits for events, as the program's loops do.
void ProcessEventsFor(int ms) {
  // The timer quits the loop after ms, so exec() dispatches whatever events arrive in that time,
  // idle handling included, and then returns.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Names match case-sensitively, and the dialog-open message's name cannot be posted as a command.
TEST(PloverkCommandsTest, OnlyRegisteredNamesAreAcceptedExactly) {
  QStringList log;
  Queue queue(false);
  queue.RegisterCommand(std::make_unique<RecordingCommand>(log, false));
  EXPECT_FALSE(queue.PostCommand("P", "k", "bvploverk", "Open", "x")) << "names match with case";
  EXPECT_FALSE(queue.PostCommand("P", "k", "BVPloverk", "ShowMessageThatDialogIsOpen", ""));
  EXPECT_TRUE(queue.PostCommand("P", "k", "BVPloverk", "Open", "x"));
  EXPECT_EQ(queue.QueuedCount(), 1);
}

TEST(PloverkCommandsTest, OnePassRunsOneRequestInPostingOrder) {
  test::ScopedRecordingMessages messages;
  QStringList log;
  Queue queue(false);
  queue.RegisterCommand(std::make_unique<RecordingCommand>(log, false));
  queue.PostDialogIsOpenMessage();
  queue.PostCommand("P", "k1", "BVPloverk", "Open", "a");
  queue.PostDialogIsOpenMessage();

  // Trace: pass 1 shows the first message and more remain; pass 2 runs Open; pass 3 shows the
  // second message and empties the queue, so done turns true; pass 4 finds nothing and stays done.
  const struct {
    bool done;
    int shown, run;
  } passes[] = {{false, 1, 0}, {false, 1, 1}, {true, 2, 1}, {true, 2, 1}};
  for (const auto& p : passes) {
    bool done = true;
    queue.ApplicationEventsIdle(done);
    EXPECT_EQ(done, p.done);
    EXPECT_EQ(messages->shown.size(), p.shown);
    EXPECT_EQ(log.size(), p.run);
  }
  // Only the number prefix of the first shown message is checked.
  EXPECT_TRUE(messages->shown.value(0).startsWith("4311 "));
  EXPECT_EQ(log, QStringList{"P,k1,a"});
}

TEST(PloverkCommandsTest, ABusyProjectDelaysItsRequestByOnePassAndIsAskedOnce) {
  QStringList log;
  Queue queue(true);
  queue.RegisterCommand(std::make_unique<RecordingCommand>(log, true));
  queue.PostCommand("P", "k", "BVPloverk", "Open", "");
  bool done = true;
  // First pass: the project is busy, so nothing runs and done is cleared; the second pass runs it
  // without asking again.
  queue.ApplicationEventsIdle(done);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(done);
  queue.ApplicationEventsIdle(done);
  EXPECT_EQ(log.size(), 1);
  EXPECT_EQ(queue.busyAsked, 1);
}

TEST(PloverkCommandsTest, IdleRunsFromTheEventLoopButNeverInsideABusWait) {
  test::ScopedRecordingMessages messages;
  Queue queue(false);
  queue.PostDialogIsOpenMessage();
  queue.PostDialogIsOpenMessage();
  {
    // While the wait object lives, 100 ms of events show nothing; once it is gone, a further 200
    // ms shows both messages and empties the queue.
    automation::NestedWait waiting;  // as while a bus call waits for its answer
    ProcessEventsFor(100);
    EXPECT_TRUE(messages->shown.isEmpty());
  }
  ProcessEventsFor(200);
  EXPECT_EQ(messages->shown.size(), 2);
  EXPECT_EQ(queue.QueuedCount(), 0);
}

TEST(PloverkCommandsTest, AMinimisedMainWindowIsRestoredBeforeACommandRuns) {
  QMainWindow main;
  main.showMinimized();
  // A second visible top-level window, so BringToFront has to pick the main window rather than any
  // window.
  QDialog dialog;  // another top-level window, not the main one
  dialog.show();
  ASSERT_TRUE(main.isMinimized());
  WindowQueue().BringToFront();
  EXPECT_FALSE(main.isMinimized());
}

}  // namespace
}  // namespace jov
