#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "shared/templates/TemplateMetadata.h"

namespace jov {

// Options of the naming dialog.
struct TTemplateNameOptions {
  // A master save may overwrite system templates.
  bool master = false;
  // Shows the box for a new template's long description.
  bool showDescription = false;
};

// What the naming dialog's logic needs of its form; tests answer without a display.
class ITemplateNameView {
 public:
  virtual ~ITemplateNameView() = default;
  // The names offered in the drop-down list of the name box.
  virtual void SetNameItems(const QStringList& items) = 0;
  // Hides the description box; the form becomes shorter by its height.
  virtual void HideDescription() = 0;
  virtual void SetNameText(const QString& text) = 0;
  virtual QString NameText() const = 0;
  virtual QString DescriptionText() const = 0;
  // Shows the form modally; True when the user pressed OK.
  virtual bool ShowModal() = 0;
};

// Asks for the name of a template to save: a new name gives a new file in the folder (with a
// number added when the name is taken), the description of an existing user template (or, in a
// master save, any template) overwrites that template after a question.
class TNoSelectTemplateFileName {
 public:
  explicit TNoSelectTemplateFileName(ITemplateNameView& view) : view_(view) {}

  // Prepare, then Run. On True, NewMetadata is the metadata for the file and FileName its path.
  static bool Execute(ITemplateNameView& view, const QString& folder, const QString& secondFolder,
                      const QString& extension, const QString& templateType,
                      const TTemplateMetadata& baseMetadata, TTemplateNameOptions options,
                      std::unique_ptr<TTemplateMetadata>& newMetadata, QString& fileName);

  // Lists the templates of the folders and offers the user templates' descriptions.
  void Prepare(const QString& folder, const QString& secondFolder, const QString& extension,
               const QString& templateType, const TTemplateMetadata& baseMetadata,
               TTemplateNameOptions options);
  // Shows the form until a usable name is given (True) or the user cancels (False). FileName, when
  // not empty, is the name proposed.
  bool Run(std::unique_ptr<TTemplateMetadata>& newMetadata, QString& fileName);
  // Whether Name may be used; an existing template to overwrite comes back in NewMetadata.
  bool CheckName(bool master, std::unique_ptr<TTemplateMetadata>& newMetadata, const QString& name);
  // A file in the folder for Name, cleaned of characters no file name may hold, numbered when taken.
  bool MakeFileName(QString& fileName, const QString& name);

  const TTemplateMetadataList& Templates() const { return templates_; }

 private:
  ITemplateNameView& view_;
  TTemplateMetadataList templates_;
  const TTemplateMetadata* baseMetadata_ = nullptr;
  QString folder_;
  QString extension_;
  TTemplateNameOptions options_;
};

}  // namespace jov
