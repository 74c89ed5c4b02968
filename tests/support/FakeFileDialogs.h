#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "desktop/forms/FileDialogs.h"

namespace jov::test {

// Open and save dialogs that record what they were asked and answer with the next of the given
// answers (empty, as Cancel, when none is left). onShow runs while a dialog "is open".
class FakeFileDialogs : public FileDialogs {
 public:
  QString OpenFile(QWidget*, const FileDialogRequest& request) override { return Answer("open", request); }
  QString SaveFile(QWidget*, const FileDialogRequest& request) override { return Answer("save", request); }

  QStringList answers;
  std::vector<FileDialogRequest> requests;
  QStringList kinds;
  std::function<void()> onShow;

 private:
  QString Answer(const char* kind, const FileDialogRequest& request) {
    requests.push_back(request);
    kinds << QString::fromLatin1(kind);
    if (onShow) onShow();
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
};

}  // namespace jov::test
