/*
 * Stands in for the workflow page object so tests can see what the client forwarded. Each override
 * records its method and arguments through Record. The three file methods turn addFile, showFile
 * or deleteFile into a WordBool through ToWordBool.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "desktop/workflow/QuillonClient.h"
#include "platform/automation/Bus.h"

namespace jov::test {

// A page object that records every call as "Method(arg|arg)" and answers the three Boolean
// methods as told; with failure set, every call raises it as a bus error.
class FakeWFWebBrowser : public client::IWFWebBrowser {
 public:
  void OnClickStatusCheckbox(const QString& address, const QString& Parameter1,
                             const QString& Parameter2) override {
    Record("OnClickStatusCheckbox", {address, Parameter1, Parameter2});
  }
  void OnClickCommand(const QString& address) override { Record("OnClickCommand", {address}); }
  void OnClickLink(const QString& address) override { Record("OnClickLink", {address}); }
  void OnChangeNotes(const QString& address, const QString& data) override {
    Record("OnChangeNotes", {address, data});
  }
  void OnClickStatusRadioButton(const QString& address, const QString& Parameter1,
                                const QString& Parameter2) override {
    Record("OnClickStatusRadioButton", {address, Parameter1, Parameter2});
  }
  client::WordBool OnAddFile(const QString& address) override {
    Record("OnAddFile", {address});
    return client::ToWordBool(addFile);
  }
  client::WordBool OnShowFile(const QString& address) override {
    Record("OnShowFile", {address});
    return client::ToWordBool(showFile);
  }
  void OnExpandNode(const QString& address, client::WordBool expanded) override {
    // The expanded value goes through QString::number, so the log shows it as a number rather than
    // as true or false.
    Record("OnExpandNode", {address, QString::number(expanded)});
  }
  client::WordBool OnDeleteFile(const QString& address) override {
    Record("OnDeleteFile", {address});
    return client::ToWordBool(deleteFile);
  }

  // All three start false, so an untouched fake declines every add, show and delete.
  bool addFile = false, showFile = false, deleteFile = false;
  QString failure;
  QStringList calls;

 private:
  void Record(const char* method, const QStringList& args) {
    // The throw comes before the log line, so a failing call leaves calls unchanged and returns no
    // value.
    if (!failure.isEmpty())
      throw automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), failure);
    // Arguments are joined with a bar; for example, OnChangeNotes with a and b logs
    // OnChangeNotes(a|b).
    calls << QString::fromLatin1(method) + u'(' + args.join(u'|') + u')';
  }
};

}  // namespace jov::test
