#pragma once

#include <QStringList>
#include <functional>

#include "update/common/UpdateUi.h"
#include "update/download/HttpDownload.h"

namespace jov::test {

// The windows of the online updates without a display: plain messages and questions are recorded,
// the question answers questionAnswer (with dontAskAgain as its check box), the update form runs
// runForm when set (else answers formResult), the check's progress window and the program's end are
// counted.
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
  std::unique_ptr<QObject> ShowCheckProgress(TJovHttp& http) override {
    ++checkProgressShown;
    if (cancelCheck) http.Cancel();
    return nullptr;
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
  // The check's progress window was asked for; with cancelCheck its Cancel is pressed at once.
  int checkProgressShown = 0;
  bool cancelCheck = false;
};

}  // namespace jov::test
