#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>
#include <array>
#include <memory>

#include "desktop/documents/ExternalDocumentDialogs.h"
#include "desktop/documents/ExternalDocumentTree.h"
#include "desktop/documents/ExternalDocumentViewFrameSettings.h"

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace jov {

class TExternalDocument;
class TExternalDocumentManager;

// The eight buttons below the document tree, as many in a row as fit.
class DocumentActionBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonWidth = 180;
  static constexpr int kButtonHeight = 25;
  static constexpr int kRowHeight = 30;

  explicit DocumentActionBar(QWidget* parent = nullptr);
  void AddButton(QAction* action);
  const QList<QToolButton*>& Buttons() const { return buttons_; }
  // The height the bar needs at a width.
  int HeightFor(int width) const;
  int ButtonWidth() const { return buttonWidth_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Arrange();
  QList<QToolButton*> buttons_;
  int buttonWidth_ = kButtonWidth;
};

// The external documents of a project as a tree grouped by their group paths, with the actions
// that add, remove, edit, convert, extract and open them in a bar below and in a context menu.
class TExternalDocumentViewFrame : public QWidget {
  Q_OBJECT

 public:
  enum ActionIndex {
    kAddDocument,
    kAddUrl,
    kDeleteDocument,
    kEditInformation,
    kEmbedLinkedDocument,
    kExtractEmbeddedDocument,
    kExportEmbeddedDocument,
    kOpenDocument,
    kActionCount
  };

  explicit TExternalDocumentViewFrame(QWidget* parent = nullptr);
  ~TExternalDocumentViewFrame() override;

  TExternalDocumentViewFrameSettings& GetSettings() { return settings_; }
  // Shows the manager's documents (not owned) with the first one selected.
  void SetManager(TExternalDocumentManager* manager);
  TExternalDocumentManager* Manager() const { return manager_; }
  // Rebuilds the tree from the manager, then selects the current document.
  void Fill();

  // The actions on the current document, as the bar and the menu run them (each followed by Fill).
  virtual void AddDocument();
  virtual void AddUrl();
  virtual void DeleteDocument();
  virtual void EditInformation();
  virtual void EmbedLinkedDocument();
  virtual void ExtractEmbeddedDocument();
  virtual void ExportEmbeddedDocument();
  virtual void OpenDocument();
  virtual void SelectCurrentDocument();

  // Runs one of the actions as a click on its button or menu item does.
  void Trigger(ActionIndex index);
  // What a double click on a document's node does.
  void DocumentDoubleClicked(TExternalDocument* document);

  QTreeWidget* TreeView() const { return tree_; }
  QAction* Action(ActionIndex index) const { return actions_[index]; }
  QMenu* ContextMenu() const { return menu_; }
  DocumentActionBar* ActionBar() const { return bar_; }
  // The icons of the last fill: the folder's first, then one per document shown.
  const QList<QIcon>& Icons() const { return icons_; }
  TExternalDocument* CurrentDocument() const { return currentDocument_; }
  TExternalDocument* SelectedDocument() const;
  // Replaces the document dialogs (tests); nullptr restores the real ones.
  void SetDocumentDialogs(DocumentDialogs* dialogs);

  static QTreeWidgetItem* ItemOf(QTreeWidget* tree, const TExternalDocument* document);
  static TExternalDocument* DocumentOf(const QTreeWidgetItem* item);

 private:
  void CreateActions();
  void AddNodes(QTreeWidgetItem* parent, const DocumentTreeNodes& nodes);
  QString AskSaveFileName(TExternalDocument& document);
  // The chosen file's folder becomes the next starting folder.
  void RememberFolderOf(const QString& fileName);

  TExternalDocumentViewFrameSettings settings_;
  TExternalDocumentManager* manager_ = nullptr;
  TExternalDocument* currentDocument_ = nullptr;
  // The current document was deleted: the next fill selects nothing.
  bool selectNothing_ = false;
  QTreeWidget* tree_ = nullptr;
  DocumentActionBar* bar_ = nullptr;
  QMenu* menu_ = nullptr;
  std::array<QAction*, kActionCount> actions_{};
  QList<QIcon> icons_;
  FormDocumentDialogs formDialogs_;
  DocumentDialogs* dialogs_ = &formDialogs_;
};

}  // namespace jov
