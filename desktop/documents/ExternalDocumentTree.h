#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "desktop/documents/ExternalDocumentViewFrameSettings.h"

namespace jov {

class TExternalDocument;
class TExternalDocumentManager;

// State images of the document tree.
enum DocumentStateImage : int {
  kNoStateImage = -1,
  kIntactLink = 1,
  kBrokenLink = 2,
  kEmbedded = 3,
  kNeutral = 4
};

// One node of the document tree: a group folder (no document) or a document.
struct DocumentTreeNode {
  QString text;
  TExternalDocument* document = nullptr;
  int stateImage = kNoStateImage;
  std::vector<std::unique_ptr<DocumentTreeNode>> children;
};

using DocumentTreeNodes = std::vector<std::unique_ptr<DocumentTreeNode>>;

// The documents of a manager as the document view shows them: grouped into folders by their group
// paths as deep as the settings say, filtered by the visible groups, sorted at every level.
DocumentTreeNodes BuildDocumentTree(const TExternalDocumentManager& manager,
                                    const TExternalDocumentViewFrameSettings& settings);

// The state image of a document's node in the given mode.
int StateImageOf(const TExternalDocument& document, DocumentTypeIcons mode);

// Folders before documents, then by their texts in upper case; never true both ways, so a stable
// sort keeps nodes of equal texts in the order they were added.
bool DocumentNodeLess(const DocumentTreeNode& a, const DocumentTreeNode& b);

}  // namespace jov
