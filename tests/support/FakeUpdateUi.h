#pragma once

#include <QStringList>
#include <functional>

#include "update/src/UpdateUi.h"

namespace jov::test {

// The windows of the online updates without a display: plain messages and questions are recorded,
// the question answers questionAnswer (with dontAskAgain as its check box), the update form runs
// runForm when set (else answers formResult), and the program's end is counted.
class FakeUpdateUi : public IUpdateUi {
 public:
  void ShowPlainMessage(const QString& text) override { plain << text; }
  TJOVAskResult AskCheckQuestion(const QString& title, bool& dontAsk) override {
    questions << title;
    dontAsk = dontAskAgain;
    return questionAnswer;
  }
  bool RunUpdateForm() override {
    ++formRuns;
    return runForm ? runForm() : formResult;
  }
  void EndProgramForUpdater() override { ++programEnds; }

  QStringList plain;
  QStringList questions;
  TJOVAskResult questionAnswer = TJOVAskResult::Yes;
  bool dontAskAgain = false;
  int formRuns = 0;
  bool formResult = false;
  std::function<bool()> runForm;
  int programEnds = 0;
};

}  // namespace jov::test
