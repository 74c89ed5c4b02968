#pragma once

#include <QString>

#include "update/check/UpdateCheck.h"

namespace jov::test {

// A running workflow server as the update check sees it.
class FakeUpdateHost : public IUpdateHost {
 public:
  bool IsWorkflowAvailable() override { return available; }
  QString GetServerVersion() override { return version; }

  bool available = true;
  QString version = QStringLiteral("1.5");
};

}  // namespace jov::test
