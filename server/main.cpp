/*
 * Starts the server: creates the Qt application and the global framework object, then loads the
 * startup language, sending its messages to the debug output when started for automation or
 * embedding, and to a message box otherwise.
 */
#include <QApplication>
#include <QMessageBox>

#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/StartupLanguage.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  jov::TJOVGlobal::GetInstance();
  // Started by the bus nobody sits at the screen: a message box would hold the client's call.
  const QStringList args = QCoreApplication::arguments();
  // Either switch marks a start with nobody at the screen.
  const bool automation = jov::HasCommandLineSwitch(args, QStringLiteral("AUTOMATION")) ||
                          jov::HasCommandLineSwitch(args, QStringLiteral("EMBEDDING"));
  using L = jov::TLocalizationUtils;
  jov::LoadStartupLanguage(L::MakeLCID(L::MakeLangId(20, 1), 0), [automation](const QString& message) {
    if (automation)
      jov::OutputDebugString(message);
    else
      QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok).exec();
  });
  return 0;
}
