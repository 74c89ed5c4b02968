#include <QApplication>
#include <QMessageBox>

#include "shared/framework/JOVGlobal.h"
#include "shared/framework/LocalizationUtils.h"
#include "shared/framework/StartupLanguage.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  jov::TJOVGlobal::GetInstance();
  using L = jov::TLocalizationUtils;
  jov::LoadStartupLanguage(L::MakeLCID(L::MakeLangId(29, 1), 0), [](const QString& message) {
    QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok).exec();
  });
  return 0;
}
