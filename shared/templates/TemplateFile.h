#pragma once

#include "shared/templates/TemplateFileBase.h"

namespace jov {

// A single template: "metadata.xml" has the root "metadata".
class TTemplateFile : public TTemplateFileBase {
 public:
  // tfmRead loads at once and raises "The file "%s" is not a template file" when that fails.
  TTemplateFile(const QString& fileName, TTemplateFileMode mode);

  bool Load() override;
  void Save(QIODevice& stream) override;
};

}  // namespace jov
