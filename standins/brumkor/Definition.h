#pragma once

#include <QList>
#include <QString>
#include <vector>

namespace jov::brumkor {

enum class NodeKind { CheckBox, RadioGroup, Note, Command, Link, Group };

struct Option {
  QString value;
  QString text;
};

struct Node {
  QString id;
  NodeKind kind = NodeKind::CheckBox;
  QString text;
  QString help;
  bool files = false;          // documents may be attached
  bool expanded = false;       // a group's state before anybody touched it
  QList<Option> options;       // radio group
  QString program;             // command: application name of the sibling program, empty for the desktop
  QString command;             // command name
  QString param;               // command parameter before one is stored for the node
  QString url;                 // link
  std::vector<Node> children;  // group
};

struct Panel {
  QString id;
  int type = 1;  // 1 plain list, 2 status list with one mark for all rows
  QString title;
  std::vector<Node> nodes;
};

struct Headline {
  QString id;
  QString title;
  std::vector<Panel> panels;
};

// A workflow definition as a template's "Data.xml" gives it.
struct Definition {
  QString name;
  std::vector<Headline> headlines;

  const Node* FindNode(const QString& id) const;
  // Titles from the headline down to the node's own group, joined by "\"; empty when unknown.
  QString GroupPath(const QString& id) const;
};

// Reads and checks a definition; raises EngineError naming the file, line and fault.
Definition ReadDefinition(const QString& fileName);
Definition ParseDefinition(const QByteArray& xml, const QString& fileName);

}  // namespace jov::brumkor
