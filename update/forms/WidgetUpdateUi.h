#pragma once

#include "update/common/UpdateUi.h"

namespace jov {

// The dialogs and forms of the online updates; the program's end closes every top-level window the
// normal way before it quits.
class WidgetUpdateUi : public IUpdateUi {
 public:
  void ShowPlainMessage(const QString& text) override;
  TJOVAskResult AskCheckQuestion(const QString& title, bool& dontAskAgain) override;
  bool RunUpdateForm() override;
  std::unique_ptr<QObject> ShowCheckProgress(TJovHttp& http) override;
  void EndProgramForUpdater() override;
};

}  // namespace jov
