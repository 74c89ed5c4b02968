/*
 * Shows a manager's external documents as a one-column tree, with eight actions offered both as
 * buttons in a wrapping bar below the tree and in a grouped context menu. Fill asks
 * BuildDocumentTree for nodes, rebuilds the tree items from them, and then selects
 * currentDocument_. Each action sets currentDocument_ to choose what that fill selects. Trigger
 * takes the current document from the selection, runs the action under RunReported and always
 * fills again afterwards. Each document item keeps its document pointer and its state image in
 * custom data roles, and the delegate reads the state image to paint a mark left of the icon.
 */
#include "desktop/documents/ExternalDocumentViewFrame.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/forms/FileDialogs.h"
#include "desktop/forms/ReportedAction.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

// Folder items carry neither role, so DocumentOf yields null for them and the delegate paints them
// plainly.
constexpr int kDocumentRole = Qt::UserRole;
constexpr int kStateImageRole = Qt::UserRole + 1;
// Side of the square state pixmap; the delegate reserves this width plus a 2-pixel gap, 18 pixels
// in all.
constexpr int kStateImageSize = 16;

// The small marks left of a document's icon: intact link, broken link, embedded, neutral.
QPixmap StateImage(int index) {
  // A fresh transparent pixmap on each call. kNeutral and any unknown index fall to default and
  // come back blank, so a neutral node still gets the shifted space but no mark.
  QPixmap pixmap(kStateImageSize, kStateImageSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 10-pixel square inset by 3 in the 16-pixel pixmap; the cross is drawn along its diagonals
  // and the embedded mark fills it.
  const QRectF box(3, 3, 10, 10);
  switch (index) {
    case kIntactLink:
      painter.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2));
      painter.drawLine(QPointF(3, 8), QPointF(7, 12));
      painter.drawLine(QPointF(7, 12), QPointF(13, 4));
      break;
    case kBrokenLink:
      painter.setPen(QPen(QColor(0xc6, 0x28, 0x28), 2));
      painter.drawLine(box.topLeft(), box.bottomRight());
      painter.drawLine(box.topRight(), box.bottomLeft());
      break;
    case kEmbedded:
      painter.setPen(QPen(QColor(0x15, 0x65, 0xc0), 1));
      painter.setBrush(QColor(0x90, 0xca, 0xf9));
      painter.drawRect(box);
      break;
    default:
      break;
  }
  return pixmap;
}

// Draws a node's state image before its icon and text.
class StateImageDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Items without a state image paint as usual. Others paint with the rect's left edge moved right
  // by 18 pixels, and the pixmap is then drawn in the freed strip.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant state = index.data(kStateImageRole);
    if (!state.isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem shifted(option);
    shifted.rect.setLeft(option.rect.left() + kStateImageSize + 2);
    QStyledItemDelegate::paint(painter, shifted, index);
    // Centres the pixmap vertically, e.g. a 20-pixel row puts it at top + 2.
    const int top = option.rect.top() + (option.rect.height() - kStateImageSize) / 2;
    painter->drawPixmap(option.rect.left(), top, StateImage(state.toInt()));
  }

  // Widens the hint by the same 18 pixels that paint takes away, so icon and text keep their room.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kStateImageRole).isValid()) size.rwidth() += kStateImageSize + 2;
    return size;
  }
};

// Handed to ResStr as the default text of the add dialog's filter: pairs of a description and its
// semicolon-separated patterns, all joined by bars.
const char* kOpenFilter =
    "All files (*.*)|*.*|Microsoft Excel files (*.xls)|*.xla;*.xlc;*.xls;*.xlt;*.xlm;*.xlw|Microsoft Word "
    "files "
    "(*.doc)|*.doc;*.dot;|Html-files (*.html)|*.htm;*.html|Portable document format (*.pdf)|*.pdf|Text files "
    "(*.txt)|*.txt|Images (*.bmp, *.jpg)|*.jpg; *.jpeg; *.bmp";

}  // namespace

// The bar expands sideways but keeps a fixed height, which Arrange sets from the number of rows.
DocumentActionBar::DocumentActionBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The bar becomes the button's Qt parent; each call resizes every button and rearranges the bar.
void DocumentActionBar::AddButton(QAction* action) {
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  buttons_ << button;
  // All buttons as wide as the widest text needs, never narrower than the design's width.
  buttonWidth_ = std::max(buttonWidth_, button->sizeHint().width());
  // Earlier buttons are resized too, so a wider later caption widens all of them alike.
  for (QToolButton* each : buttons_) each->setFixedSize(buttonWidth_, kButtonHeight);
  Arrange();
}

// E.g. eight buttons 180 wide in a width of 400: 2 per row, 4 rows, 120 pixels. A width below one
// button still counts one per row, so the division never divides by zero.
int DocumentActionBar::HeightFor(int width) const {
  const int perRow = std::max(1, width / buttonWidth_);
  // Whole rows only: a bar that holds every button in its rows gets no empty row below them.
  const int rows = (static_cast<int>(buttons_.size()) + perRow - 1) / perRow;
  // An empty bar still keeps one row's height.
  return std::max(1, rows) * kRowHeight;
}

// The buttons wrap anew whenever the width changes.
void DocumentActionBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// Lays buttons left to right, then row after row, each at its column times the button width; the
// offset of 2 leaves 2 pixels above each 25-pixel button in its 30-pixel row.
void DocumentActionBar::Arrange() {
  const int perRow = std::max(1, width() / buttonWidth_);
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->move((i % perRow) * buttonWidth_, (i / perRow) * kRowHeight + 2);
  }
  const int height = HeightFor(width());
  // The height is set only when it differs from the current one.
  if (height != this->height()) setFixedHeight(height);
}

TExternalDocumentViewFrame::TExternalDocumentViewFrame(QWidget* parent) : QWidget(parent) {
  setMinimumSize(80, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("TreeView"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setIndentation(19);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setAllColumnsShowFocus(true);
  tree_->setItemDelegate(new StateImageDelegate(tree_));
  // Right clicks go to customContextMenuRequested, whose handler pops menu_ up at the viewport
  // point mapped to screen coordinates.
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tree_, 1);
  bar_ = new DocumentActionBar(this);
  bar_->setObjectName(QStringLiteral("ActionBar"));
  layout->addWidget(bar_);
  // Must follow bar_'s creation, because CreateActions adds a button for each action to the bar.
  CreateActions();
  connect(tree_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(tree_->viewport()->mapToGlobal(at)); });
  // Double clicks on folder items do nothing, since their DocumentOf is null.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (TExternalDocument* document = DocumentOf(item)) DocumentDoubleClicked(document);
  });
}

TExternalDocumentViewFrame::~TExternalDocumentViewFrame() = default;

void TExternalDocumentViewFrame::CreateActions() {
  struct ActionLook {
    const char* id;
    const char* text;
    const char* menuId;
    const char* menuText;
    QStyle::StandardPixmap icon;
  };
  // Indexed by ActionIndex, so the rows must stay in the enum's order; only the kAddUrl row has a
  // menu caption.
  static const ActionLook looks[kActionCount] = {
      {"SDocActionAddDocument", "&Add document...", nullptr, nullptr, QStyle::SP_FileIcon},
      {"SDocActionAddUrl", "Add &url (Internet)...", "SDocMenuAddUrl", "Add &url...",
       QStyle::SP_DriveNetIcon},
      {"SDocActionDelete", "&Delete document / url", nullptr, nullptr, QStyle::SP_TrashIcon},
      {"SDocActionEdit", "&Edit information / url...", nullptr, nullptr, QStyle::SP_FileDialogDetailedView},
      {"SDocActionEmbed", "E&mbedd linked document", nullptr, nullptr, QStyle::SP_ArrowDown},
      {"SDocActionExtract", "E&xtract embedded document...", nullptr, nullptr, QStyle::SP_ArrowUp},
      {"SDocActionExport", "Ex&port embedded document...", nullptr, nullptr, QStyle::SP_DialogSaveButton},
      {"SDocActionOpen", "&Open document / url", nullptr, nullptr, QStyle::SP_DialogOpenButton},
  };
  menu_ = new QMenu(this);
  for (int i = 0; i < kActionCount; ++i) {
    auto* action =
        new QAction(style()->standardIcon(looks[i].icon), ResStr(looks[i].id, looks[i].text), this);
    // The buttons show the whole caption, mnemonic and dots included, as the menu does.
    action->setIconText(action->text());
    // i is captured by value, so each action triggers its own entry.
    connect(action, &QAction::triggered, this, [this, i] { Trigger(static_cast<ActionIndex>(i)); });
    actions_[i] = action;
    bar_->AddButton(action);
  }
  // The menu shows the same actions in groups; only "Add url" has a shorter caption there.
  auto* menuAddUrl =
      new QAction(actions_[kAddUrl]->icon(), ResStr(looks[kAddUrl].menuId, looks[kAddUrl].menuText), this);
  // A separate QAction lets the menu show the shorter caption while running the same kAddUrl path
  // as the bar button.
  connect(menuAddUrl, &QAction::triggered, this, [this] { Trigger(kAddUrl); });
  menu_->addAction(actions_[kAddDocument]);
  menu_->addAction(menuAddUrl);
  menu_->addSeparator();
  menu_->addAction(actions_[kDeleteDocument]);
  menu_->addAction(actions_[kEditInformation]);
  menu_->addSeparator();
  menu_->addAction(actions_[kEmbedLinkedDocument]);
  menu_->addAction(actions_[kExtractEmbeddedDocument]);
  menu_->addAction(actions_[kExportEmbeddedDocument]);
  menu_->addSeparator();
  menu_->addAction(actions_[kOpenDocument]);
}

// Null restores formDialogs_, so dialogs_ is never null.
void TExternalDocumentViewFrame::SetDocumentDialogs(DocumentDialogs* dialogs) {
  dialogs_ = dialogs != nullptr ? dialogs : &formDialogs_;
}

// Clearing currentDocument_ makes the fill select the first top-level item.
void TExternalDocumentViewFrame::SetManager(TExternalDocumentManager* manager) {
  manager_ = manager;
  currentDocument_ = nullptr;
  selectNothing_ = false;
  Fill();
}

// Returns null for a null item, and for a folder item, whose unset role converts to 0.
TExternalDocument* TExternalDocumentViewFrame::DocumentOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<TExternalDocument*>(item->data(0, kDocumentRole).value<quintptr>());
}

// A pre-order walk over every item in which the first match wins; for a document that has no node,
// it returns null.
QTreeWidgetItem* TExternalDocumentViewFrame::ItemOf(QTreeWidget* tree, const TExternalDocument* document) {
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    if (DocumentOf(*it) == document) return *it;
  }
  return nullptr;
}

// The single-selection mode allows at most one item; a selected folder yields null.
TExternalDocument* TExternalDocumentViewFrame::SelectedDocument() const {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  return selected.isEmpty() ? nullptr : DocumentOf(selected.constFirst());
}

// Recursive and depth first in node order, so the items keep BuildDocumentTree's sort. Folders use
// icons_[0], the folder icon Fill puts first, and each document appends its own icon, so Icons()
// follows the tree's order.
void TExternalDocumentViewFrame::AddNodes(QTreeWidgetItem* parent, const DocumentTreeNodes& nodes) {
  for (const auto& node : nodes) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, node->text);
    if (node->document == nullptr) {
      item->setIcon(0, icons_.constFirst());
    } else {
      item->setData(0, kDocumentRole, QVariant::fromValue(reinterpret_cast<quintptr>(node->document)));
      icons_ << node->document->GetIcon();
      item->setIcon(0, icons_.constLast());
      if (node->stateImage != kNoStateImage) item->setData(0, kStateImageRole, node->stateImage);
    }
    AddNodes(item, node->children);
  }
}

// Without a manager, the method returns and leaves the old items. Updates are paused while the
// tree is cleared and rebuilt, and every folder is expanded again after each fill.
void TExternalDocumentViewFrame::Fill() {
  if (manager_ == nullptr) return;
  DocumentTreeNodes nodes = BuildDocumentTree(*manager_, settings_);
  tree_->setUpdatesEnabled(false);
  tree_->clear();
  // A new list per fill: the icons of documents that are gone do not pile up.
  icons_ = {style()->standardIcon(QStyle::SP_DirIcon)};
  AddNodes(nullptr, nodes);
  tree_->expandAll();
  tree_->setUpdatesEnabled(true);
  // Runs after updates are back on, so selection and focus apply to the rebuilt items.
  SelectCurrentDocument();
}

// Three cases. After the current document is deleted, selectNothing_ clears the selection once and
// resets itself. With no current document, the first top-level item is selected, whether it is a
// folder or a document. Otherwise the document's item is selected, or nothing if the document has
// no node.
void TExternalDocumentViewFrame::SelectCurrentDocument() {
  QTreeWidgetItem* item = nullptr;
  if (selectNothing_) {
    selectNothing_ = false;
  } else if (currentDocument_ == nullptr) {
    item = tree_->topLevelItem(0);
  } else {
    item = ItemOf(tree_, currentDocument_);
  }
  if (item == nullptr) {
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    return;
  }
  tree_->setCurrentItem(item);
  item->setSelected(true);
  // Focus moves only while the tree is visible.
  if (tree_->isVisible()) tree_->setFocus();
}

// Each action works on the node selected now, not on an older currentDocument_.
void TExternalDocumentViewFrame::Trigger(ActionIndex index) {
  currentDocument_ = SelectedDocument();
  selectNothing_ = false;
  RunReported([this, index] {
    switch (index) {
      case kAddDocument:
        AddDocument();
        break;
      case kAddUrl:
        AddUrl();
        break;
      case kDeleteDocument:
        DeleteDocument();
        break;
      case kEditInformation:
        EditInformation();
        break;
      case kEmbedLinkedDocument:
        EmbedLinkedDocument();
        break;
      case kExtractEmbeddedDocument:
        ExtractEmbeddedDocument();
        break;
      case kExportEmbeddedDocument:
        ExportEmbeddedDocument();
        break;
      case kOpenDocument:
        OpenDocument();
        break;
      case kActionCount:
        break;
    }
  });
  // Also after a failure: the tree must show what the manager now holds.
  RunReported([this] { Fill(); });
}

// A broken link (linked and its file missing) opens the edit dialog instead of the file, and the
// tree is refilled so its state image updates; any other document is opened.
void TExternalDocumentViewFrame::DocumentDoubleClicked(TExternalDocument* document) {
  currentDocument_ = document;
  selectNothing_ = false;
  if (document->IsLinked() && !document->Exists()) {
    // The repaired link shows at once.
    RunReported([this] { EditInformation(); });
    RunReported([this] { Fill(); });
  } else {
    RunReported([this] { OpenDocument(); });
  }
}

void TExternalDocumentViewFrame::RememberFolderOf(const QString& fileName) {
  settings_.DefaultDirectory = QFileInfo(fileName).absolutePath();
}

// The file dialog comes first, and the chosen folder is remembered even if the following AddFile
// dialog is cancelled; the manager call is chosen by asLink after that dialog.
void TExternalDocumentViewFrame::AddDocument() {
  if (manager_ == nullptr) return;
  QString description = settings_.DefaultDescriptionOfDocument;
  bool asLink = settings_.AsLinkCheckedByDefault;
  FileDialogRequest request;
  request.title = ResStr("SDocAddFileDialogCaption", "Add external file");
  request.filter = ResStr("SDocAddFileFilter", kOpenFilter);
  request.folder = settings_.DefaultDirectory;
  request.mustExist = true;
  const QString fileName = UsedFileDialogs().OpenFile(this, request);
  if (fileName.isEmpty()) return;
  RememberFolderOf(fileName);
  if (!dialogs_->AddFile(this, fileName, description, asLink)) return;
  TExternalDocument* added =
      asLink ? manager_->AddLinked(fileName, settings_.GroupName, settings_.Metadata, description)
             : manager_->AddEmbedded(fileName, settings_.GroupName, settings_.Metadata, false, description);
  // The link choice becomes the next default only when SaveAsLinkSetting is on, and it does so
  // even when the manager refuses the file.
  if (settings_.SaveAsLinkSetting) settings_.AsLinkCheckedByDefault = asLink;
  if (added == nullptr) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kAddDocumentRefused,
                          msg::AddDocumentRefused(fileName));
    return;
  }
  // The next fill selects the new document.
  currentDocument_ = added;
}

// The URL starts empty and the description starts from the settings. A refused URL shows an error
// and leaves the selection where it was.
void TExternalDocumentViewFrame::AddUrl() {
  if (manager_ == nullptr) return;
  QString url;
  QString description = settings_.DefaultDescriptionOfDocument;
  if (!dialogs_->NewUrl(this, url, description)) return;
  TExternalDocument* added = manager_->AddUrl(url, settings_.GroupName, description);
  if (added == nullptr) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kAddUrlRefused, msg::AddUrlRefused());
    return;
  }
  currentDocument_ = added;
}

void TExternalDocumentViewFrame::DeleteDocument() {
  TExternalDocument* document = currentDocument_;
  if (document == nullptr || manager_ == nullptr) return;
  // The neighbour before it in the tree takes the selection, else the one after it.
  if (QTreeWidgetItem* item = ItemOf(tree_, document)) {
    // An item above that is a folder gives null, so the item below is tried next; if neither is a
    // document, currentDocument_ stays on the deleted one.
    TExternalDocument* neighbour = DocumentOf(tree_->itemAbove(item));
    if (neighbour == nullptr) neighbour = DocumentOf(tree_->itemBelow(item));
    if (neighbour != nullptr) currentDocument_ = neighbour;
  }
  const QString name = document->GetDisplayName();
  int number = 0;
  QString question;
  // Each kind has its own message number and question; a document of kind None is never removed.
  switch (document->Kind()) {
    case TExternalDocumentKind::Embedded:
      number = msg::kConfirmDeleteEmbedded;
      question = msg::ConfirmDeleteEmbedded(name);
      break;
    case TExternalDocumentKind::Linked:
      number = msg::kConfirmRemoveLink;
      question = msg::ConfirmRemoveLink(name);
      break;
    case TExternalDocumentKind::Url:
      number = msg::kConfirmRemoveUrl;
      question = msg::ConfirmRemoveUrl(name);
      break;
    case TExternalDocumentKind::None:
      return;
  }
  // Any answer but Yes cancels.
  if (TJOVMessages::AskMsg(number, question, TJOVAskKind::YesNo) != TJOVAskResult::Yes) return;
  manager_->Remove(document);
  // True only when no neighbouring document was found above or below.
  if (currentDocument_ == document) {
    // The deleted document has no node any more; nothing is selected after the rebuild.
    currentDocument_ = nullptr;
    selectNothing_ = true;
  }
}

// Linked documents get the linked dialog, embedded documents and URLs share the embedded dialog,
// and kind None gets neither. The manager is marked modified only when a dialog reports a change.
void TExternalDocumentViewFrame::EditInformation() {
  TExternalDocument* document = currentDocument_;
  if (document == nullptr) return;
  bool changed = false;
  if (document->IsLinked()) {
    changed = dialogs_->EditLinked(this, *document);
  } else if (document->IsEmbedded() || document->Kind() == TExternalDocumentKind::Url) {
    changed = dialogs_->EditEmbedded(this, *document);
  }
  if (changed && manager_ != nullptr) manager_->MarkModified();
}

void TExternalDocumentViewFrame::EmbedLinkedDocument() {
  // When Embed returns null, the selection stays on the link.
  if (currentDocument_ == nullptr || manager_ == nullptr) return;
  // The new document replaces the link, so the selection follows it.
  if (TExternalDocument* embedded = manager_->Embed(currentDocument_)) currentDocument_ = embedded;
}

// Suggests the original file name in the default folder; mid(1) drops the extension's leading dot,
// e.g. ".pdf" becomes "pdf".
QString TExternalDocumentViewFrame::AskSaveFileName(TExternalDocument& document) {
  FileDialogRequest request;
  request.title = ResStr("SDocSaveFileCaption", "Save file");
  request.fileName = document.OriginalFileName();
  request.folder = settings_.DefaultDirectory;
  request.defaultSuffix = ExtractFileExt(document.TempFileName()).mid(1);
  return UsedFileDialogs().SaveFile(this, request);
}

// Only for an embedded document that is not open. Unembed turns it into a link to the saved file,
// and that link becomes current. An empty file name ends the action.
void TExternalDocumentViewFrame::ExtractEmbeddedDocument() {
  TExternalDocument* document = currentDocument_;
  if (document == nullptr || manager_ == nullptr || !document->IsEmbedded()) return;
  if (document->IsOpen()) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kExtractFileIsOpen, msg::ExtractFileIsOpen());
    return;
  }
  const QString fileName = AskSaveFileName(*document);
  if (fileName.isEmpty()) return;
  RememberFolderOf(fileName);
  TExternalDocument* linked = manager_->Unembed(document, fileName, false);
  if (linked == nullptr) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kExtractEmbeddedFailed,
                          msg::ExtractEmbeddedFailed(fileName));
    return;
  }
  currentDocument_ = linked;
}

// Unlike extraction, this allows an open document and leaves it embedded, so the selection stays
// on it.
void TExternalDocumentViewFrame::ExportEmbeddedDocument() {
  TExternalDocument* document = currentDocument_;
  if (document == nullptr || manager_ == nullptr || !document->IsEmbedded()) return;
  const QString fileName = AskSaveFileName(*document);
  if (fileName.isEmpty()) return;
  RememberFolderOf(fileName);
  if (!manager_->SaveEmbeddedAs(document, fileName, false)) {
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kExportEmbeddedFailed,
                          msg::ExportEmbeddedFailed(fileName));
  }
}

// Does nothing without a current document.
void TExternalDocumentViewFrame::OpenDocument() {
  if (currentDocument_ != nullptr) currentDocument_->Open();
}

}  // namespace jov
