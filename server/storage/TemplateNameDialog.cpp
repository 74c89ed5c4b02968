/*
 * Runs the dialog that names a new user template. Prepare gathers single templates from one or two
 * folders and lists the user templates' descriptions. Run then reopens the modal view until a name
 * is accepted. A name equal to an existing description overwrites that template after a Yes, for
 * user templates or in master mode, and is refused for system templates. A new name gets a free
 * file name in the first folder. The result is stamped with the current time and marked as a user
 * template.
 */
#include "server/storage/TemplateNameDialog.h"

#include <QCollator>
#include <QFileInfo>

#include "platform/clock/Clock.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/templates/TemplateManager.h"

namespace jov {

bool TNoSelectTemplateFileName::Execute(ITemplateNameView& view, const QString& folder,
                                        const QString& secondFolder, const QString& extension,
                                        const QString& templateType, const TTemplateMetadata& baseMetadata,
                                        TTemplateNameOptions options,
                                        std::unique_ptr<TTemplateMetadata>& newMetadata, QString& fileName) {
  TNoSelectTemplateFileName dialog(view);
  dialog.Prepare(folder, secondFolder, extension, templateType, baseMetadata, options);
  return dialog.Run(newMetadata, fileName);
}

void TNoSelectTemplateFileName::Prepare(const QString& folder, const QString& secondFolder,
                                        const QString& extension, const QString& templateType,
                                        const TTemplateMetadata& baseMetadata, TTemplateNameOptions options) {
  folder_ = folder;
  baseMetadata_ = &baseMetadata;
  extension_ = extension;
  options_ = options;
  const QString mask = QStringLiteral("*.") + extension;
  TTemplateManager::FindTemplates(folder, mask, templateType, QString(), TTemplateKind::Single, templates_);
  if (!secondFolder.isEmpty())
    TTemplateManager::FindTemplates(secondFolder, mask, templateType, QString(), TTemplateKind::Single,
                                    templates_);
  QStringList names;
  for (const auto& t : templates_)
    if (t->State == TTemplateState::User) names.append(t->Description);
  view_.SetNameItems(names);
  if (!options.showDescription) view_.HideDescription();
}

bool TNoSelectTemplateFileName::Run(std::unique_ptr<TTemplateMetadata>& newMetadata, QString& fileName) {
  // A file name passed in takes precedence over the base description as the starting text.
  view_.SetNameText(!fileName.isEmpty() ? fileName : baseMetadata_->Description);
  for (;;) {
    if (!view_.ShowModal()) return false;
    // A refused name reopens the dialog instead of ending it.
    if (!CheckName(options_.master, newMetadata, view_.NameText())) continue;
    // An overwrite reuses the existing template's file name.
    if (newMetadata) {
      fileName = newMetadata->FileName;
      break;
    }
    fileName.clear();
    if (MakeFileName(fileName, view_.NameText())) break;
  }
  if (!newMetadata) {
    newMetadata = baseMetadata_->Clone();
    // A copy of a system template records which one it was based on.
    if (baseMetadata_->State == TTemplateState::System) newMetadata->BasedOnName = baseMetadata_->Name;
    newMetadata->Name = view_.NameText();
    newMetadata->Description = view_.NameText();
    newMetadata->LongDescription = view_.DescriptionText();
  }
  newMetadata->CreationDate = FromQDateTime(Clock().Now());
  newMetadata->State = TTemplateState::User;
  return true;
}

bool TNoSelectTemplateFileName::CheckName(bool master, std::unique_ptr<TTemplateMetadata>& newMetadata,
                                          const QString& name) {
  // Cleared first, so that a refused or new name leaves no match from an earlier round.
  newMetadata.reset();
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  for (const auto& t : templates_) {
    // The comparison ignores case, so "Budget" matches "budget".
    if (collator.compare(t->Description, name) != 0) continue;
    if (t->State == TTemplateState::User || master) {
      if (TJOVMessages::AskMsg(msg::kOverwriteTemplate, msg::OverwriteTemplate(name), TJOVAskKind::YesNo) !=
          TJOVAskResult::Yes)
        return false;
      newMetadata = t->Clone();
      return true;
    }
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kSystemTemplate, msg::SystemTemplate(name));
    return false;
  }
  return true;
}

bool TNoSelectTemplateFileName::MakeFileName(QString& fileName, const QString& name) {
  const QString cleaned = RemoveInvalidFileNameChars(name);
  // A name made only of invalid characters cannot become a file name.
  if (cleaned.isEmpty()) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kInvalidTemplateFileName,
                          msg::InvalidTemplateFileName(cleaned));
    return false;
  }
  const QString prefix = folder_.endsWith(u'/') ? folder_ : folder_ + u'/';
  const QString suffix = QStringLiteral(".") + extension_;
  fileName = prefix + cleaned + suffix;
  // Numbers are appended from 0 until the name is free: name.ext, then name0.ext, name1.ext and so
  // on.
  for (int n = 0; QFileInfo::exists(fileName); ++n) fileName = prefix + cleaned + QString::number(n) + suffix;
  return true;
}

}  // namespace jov
