/*
 * Finds a registered program's command line and working folder in the machine registry and starts
 * it. FindUnder reads the installation value under the product's DefaultApps key and follows it to
 * the program's own key; FindProductPaths falls back to installation 0. Each row chooses the
 * number: one always uses 0, the other derives it from the period's end year.
 */
#include "server/apps/SwedishJovAppInfo.h"

#include "platform/registry/Registry.h"
#include "shared/framework/JovDate.h"
#include "shared/framework/Programs.h"

namespace jov {
namespace {

const QString kDefaultAppsKey = QStringLiteral("SOFTWARE\\Tessdal Lexfors\\Pellora\\DefaultApps\\");

bool FindUnder(const QString& productWord, int number, QString& execPath, QString& startPath) {
  TRegistry registry(HKey::LocalMachine, TRegistry::ReadOnly);
  const QString valueName = QString::number(number);
  // The number becomes the value name, e.g. 0 gives "0"; execPath and startPath stay untouched on
  // every false return.
  if (!registry.OpenKeyReadOnly(kDefaultAppsKey + productWord) || !registry.ValueExists(valueName))
    return false;
  const QString programKey = registry.ReadString(valueName);
  // The value names the program's key from the machine root, not from DefaultApps.
  if (!registry.OpenKeyReadOnly(QStringLiteral("\\") + programKey)) return false;
  execPath = registry.ReadString(QStringLiteral("ExecPath"));
  startPath = registry.ReadString(QStringLiteral("StartPath"));
  return true;
}

}  // namespace

bool TSwedishJovAppInfo::FindProductPaths(const QString& productWord, int number, QString& execPath,
                                          QString& startPath) {
  if (FindUnder(productWord, number, execPath, startPath)) return true;
  // Number 0 is looked up only once; any other number that is not registered falls back to 0.
  return number != 0 && FindUnder(productWord, 0, execPath, startPath);
}

bool TSwedishJovAppInfo::StartProduct(const QString& productWord, int number) {
  QString execPath;
  QString startPath;
  if (!FindProductPaths(productWord, number, execPath, startPath)) return false;
  // The stored command line is split into an argument vector; no shell reads it.
  StartProgram(SplitCommandLine(execPath), startPath);
  return true;
}

bool TSwedishRavelin::Start(const QString& /*parameter*/) {
  return StartProduct(QStringLiteral("Ravelin"), 0);
}

int TSwedishTornby::NumberForPeriod(const QString& period) {
  TDateTime from = 0;
  TDateTime to = 0;
  SplitPeriodText(period, from, to);
  // A period ending in year Y gives installation number Y+1.
  return ToQDate(to).year() + 1;
}

bool TSwedishTornby::Start(const QString& parameter) {
  return StartProduct(QStringLiteral("Tornby"), NumberForPeriod(parameter));
}

}  // namespace jov
