#pragma once

#include <QString>

#include "shared/framework/MessageTexts.h"

// The desktop's own numbered messages and texts, looked up so that the satellite can replace them.
namespace jov::msg {

enum DesktopNumber : int {
  kServerStopped = 4330,
  kOpenCopyFailed = 4331,
  kNotADocument = 4332,
  kCloseWithoutSaving = 4333,
  kProjectNotSaved = 4334,
};

QString ServerStopped();
QString OpenCopyFailed(const QString& source, const QString& target);
QString NotADocument(const QString& fileName);
QString CloseWithoutSaving(const QString& error);
QString ProjectNotSaved();
QString NoUserFilesPath();
QString NoCustomerSsn();
QString NoCustomerName();

}  // namespace jov::msg
