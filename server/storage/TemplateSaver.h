#pragma once

#include <QString>
#include <memory>

#include "server/storage/TemplateNameDialog.h"

namespace jov {

// The user interface template saving reaches; tests replace it.
class ITemplateSaveUi {
 public:
  virtual ~ITemplateSaveUi() = default;
  // A naming dialog's form, shown while the save waits.
  virtual std::unique_ptr<ITemplateNameView> CreateNameView() = 0;
  // A plain message box (not a numbered message).
  virtual void ShowPlainMessage(const QString& text) = 0;
};

// The program's own: the Qt naming form and a message box.
class TTemplateSaveUiDefault : public ITemplateSaveUi {
 public:
  std::unique_ptr<ITemplateNameView> CreateNameView() override;
  void ShowPlainMessage(const QString& text) override;
};

// Saves the engine's workflow definition as a template file (".wft") with "Data.xml" and its
// metadata. New templates go into the old template's folder or the common template folder
// ("Paths"/"WorkflowTemplateFiles"); a master save makes system templates and may overwrite them.
class TTemplateSaver {
 public:
  explicit TTemplateSaver(ITemplateSaveUi& ui) : ui_(ui) {}

  // The path of the written template; empty when nothing was written (no folder, the user
  // cancelled, or a system template would be overwritten by a save that is not a master save).
  // Failures raise; the template that was there stays whole.
  QString SaveTemplate(const QString& xmlFilename, const QString& oldTemplateFileName, bool saveAs,
                       bool isMaster);

 private:
  ITemplateSaveUi& ui_;
};

}  // namespace jov
