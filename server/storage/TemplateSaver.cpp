/*
 * Saves the engine's workflow XML as a template file. First it picks a folder: the old template's
 * folder or the configured one. Then it reads the old template's metadata. A new template, or a
 * save-as, goes through the naming dialog and is written to the path it returns. Otherwise the old
 * file is overwritten in place, which is refused for a system template unless this is a master
 * save.
 */
#include "server/storage/TemplateSaver.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QMessageBox>

#include "server/storage/TemplateNameForm.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/ReadLimits.h"
#include "shared/templates/TemplateFile.h"
#include "shared/templates/TemplateManager.h"

namespace jov {
namespace {

// Both the TemplateType of a new template and the type the naming dialog lists templates by.
const QString kWorkflowTemplate = QStringLiteral("WorkflowTemplate");

void WriteTemplate(const QString& fileName, const TTemplateMetadata& metadata, bool forceSystem,
                   const QString& xmlFilename) {
  // Read before the template is touched: a file that holds too much leaves it as it was.
  QByteArray data = ReadXmlItemToSave(xmlFilename);
  // The buffer only wraps the bytes already read, so every failure of reading happens before
  // TTemplateFile is created.
  QBuffer definition(&data);
  definition.open(QIODevice::ReadOnly);
  TTemplateFile file(fileName, TTemplateFileMode::tfmWrite);
  file.Metadata().Assign(metadata);
  // Overrides whatever State the metadata carries.
  if (forceSystem) file.Metadata().State = TTemplateState::System;
  file.AddFile(QStringLiteral("Data.xml"), definition);
  file.WriteMetadata();
  file.Finish();
}

}  // namespace

std::unique_ptr<ITemplateNameView> TTemplateSaveUiDefault::CreateNameView() {
  // Parented to the active window so the modal form sits over it.
  auto form = std::make_unique<TNoSelectTemplateFileNameForm>(QApplication::activeWindow());
  return form;
}

void TTemplateSaveUiDefault::ShowPlainMessage(const QString& text) {
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

QString TTemplateSaver::SaveTemplate(const QString& xmlFilename, const QString& oldTemplateFileName,
                                     bool saveAs, bool isMaster) {
  // For example, "/t/a.wft" gives "/t", which then becomes "/t/"; with no old name the folder
  // comes from the settings.
  QString folder = !oldTemplateFileName.isEmpty()
                       ? QFileInfo(oldTemplateFileName).absolutePath()
                       : TJovCommonSettings::GetInstance().ReadString(
                             QStringLiteral("Paths"), QStringLiteral("WorkflowTemplateFiles"), QString());
  if (folder.isEmpty()) return QString();
  if (!folder.endsWith(u'/')) folder += u'/';

  std::unique_ptr<TTemplateMetadata> base;
  bool isNew = false;
  QString proposedName;
  // Unreadable old metadata is treated as a new template: the base metadata is built fresh and the
  // naming dialog is forced.
  if (!TTemplateManager::ReadMetadata(oldTemplateFileName, TTemplateKind::Single, base)) {
    base = std::make_unique<TTemplateMetadata>(TTemplateKind::Single, QString());
    base->State = isMaster ? TTemplateState::System : TTemplateState::User;
    base->TemplateType = kWorkflowTemplate;
    isNew = true;
    proposedName = ResStr("STemplateNewName", "Ny mall");
    saveAs = true;
  }

  if (saveAs) {
    std::unique_ptr<TTemplateMetadata> newMetadata;
    // In: the proposed name (empty for an existing template, so nothing is proposed). Out: the
    // path to write.
    QString fileName = proposedName;
    TTemplateNameOptions options;
    options.master = isMaster;
    const std::unique_ptr<ITemplateNameView> view = ui_.CreateNameView();
    if (!TNoSelectTemplateFileName::Execute(*view, folder, QString(), QStringLiteral("wft"),
                                            kWorkflowTemplate, *base, options, newMetadata, fileName))
      return QString();
    // Only a new template saved as master is forced to System.
    WriteTemplate(fileName, *newMetadata, isNew && isMaster, xmlFilename);
    return fileName;
  }

  // A plain save keeps the old path and metadata; it is allowed only for a master save or a user
  // template.
  if (isMaster || base->State == TTemplateState::User) {
    WriteTemplate(oldTemplateFileName, *base, false, xmlFilename);
    return oldTemplateFileName;
  }
  ui_.ShowPlainMessage(ResStr("STemplateNoOverwriteSystem", "Du får inte spara över en system-mall."));
  return QString();
}

}  // namespace jov
