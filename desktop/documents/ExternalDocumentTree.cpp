/*
 * Builds the document view's tree. BuildDocumentTree makes one node for each document that passes
 * the group filter. ParentFor finds or creates the folder nodes that the document's group path
 * calls for, down to the settings' level count. SortNodes then orders every level, folders before
 * documents and then by upper-cased name, and StateImageOf picks each document's state icon.
 */
#include "desktop/documents/ExternalDocumentTree.h"

#include <QLocale>
#include <algorithm>

#include "shared/documents/ExternalDocument.h"

namespace jov {
namespace {

DocumentTreeNode* FindOrAddFolder(DocumentTreeNodes& siblings, const QString& name) {
  for (const auto& node : siblings) {
    // A folder is a node without a document, and names match without regard to case, so "Plans"
    // and "plans" share one folder. A new folder goes at the end until SortNodes runs.
    if (node->document == nullptr && node->text.compare(name, Qt::CaseInsensitive) == 0) return node.get();
  }
  auto folder = std::make_unique<DocumentTreeNode>();
  folder->text = name;
  siblings.push_back(std::move(folder));
  return siblings.back().get();
}

// The number of names in a group path; levels beyond it hold no name.
int GroupDepth(const TExternalDocument& document) {
  // Backslashes separate the names: "A\B\C" has two, so its depth is 3, and an empty group name
  // has depth 0.
  return document.GroupName().isEmpty() ? 0 : static_cast<int>(document.GroupName().count(u'\\')) + 1;
}

DocumentTreeNodes& ParentFor(DocumentTreeNodes& top, const TExternalDocument& document, int levelsInTree) {
  // A level count of 0 puts every document at the top, without folders.
  if (levelsInTree == 0) return top;
  DocumentTreeNodes* parent = &top;
  const int depth = GroupDepth(document);
  int level = 1;
  QString name = document.GetTopGroupName();
  // Past the group path's last name no level adds a folder, so a large level count ends there.
  while ((level < levelsInTree && level <= depth) || !name.isEmpty()) {
    if (!name.isEmpty()) parent = &FindOrAddFolder(*parent, name)->children;
    ++level;
    name = (level < levelsInTree || levelsInTree == -1) ? document.GetGroupLevel(level) : QString();
  }
  // A document with no top group name stays at the top, whatever folders the loop walked.
  return document.GetTopGroupName().isEmpty() ? top : *parent;
}

void SortNodes(DocumentTreeNodes& nodes) {
  // The sort is stable, so nodes with equal keys keep the manager's order; each folder's children
  // are then sorted the same way.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return DocumentNodeLess(*a, *b); });
  for (auto& node : nodes) SortNodes(node->children);
}

}  // namespace

int StateImageOf(const TExternalDocument& document, DocumentTypeIcons mode) {
  using M = DocumentTypeIcons;
  if (mode == M::None) return kNoStateImage;
  int image = kNeutral;
  if (document.IsLinked() && (mode == M::All || mode == M::AllLinks || mode == M::BrokenLinks)) {
    const bool exists = document.Exists();
    // In BrokenLinks mode an existing link stays kNeutral. A link whose file is missing gets
    // kBrokenLink in All, AllLinks and BrokenLinks.
    if (exists && mode != M::BrokenLinks) image = kIntactLink;
    if (!exists) image = kBrokenLink;
  }
  // Embedded is checked last, so in All and Embedded modes it overrides any link image.
  if (document.IsEmbedded() && (mode == M::All || mode == M::Embedded)) image = kEmbedded;
  return image;
}

bool DocumentNodeLess(const DocumentTreeNode& a, const DocumentTreeNode& b) {
  // A node counts as a folder by having children. Folders come first, then names compare
  // upper-cased in the default locale, ordered by QString's code units.
  const bool aFolder = !a.children.empty();
  const bool bFolder = !b.children.empty();
  if (aFolder != bFolder) return aFolder;
  const QLocale locale;
  return locale.toUpper(a.text) < locale.toUpper(b.text);
}

DocumentTreeNodes BuildDocumentTree(const TExternalDocumentManager& manager,
                                    const TExternalDocumentViewFrameSettings& settings) {
  DocumentTreeNodes top;
  for (int i = 0; i < manager.GetCount(); ++i) {
    TExternalDocument* document = manager.GetDocument(i);
    // An empty VisibleGroups list shows every document; otherwise the whole group name must match
    // an entry, ignoring case.
    if (!settings.VisibleGroups.isEmpty() &&
        !settings.VisibleGroups.contains(document->GroupName(), Qt::CaseInsensitive)) {
      continue;
    }
    auto node = std::make_unique<DocumentTreeNode>();
    node->text = document->GetDisplayName();
    // The node points at the manager's document.
    node->document = document;
    node->stateImage = StateImageOf(*document, settings.ShowDocumentTypeIcons);
    ParentFor(top, *document, settings.LevelsInTree).push_back(std::move(node));
  }
  SortNodes(top);
  return top;
}

}  // namespace jov
