#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <vector>

namespace jov::brumkor {

struct LinkedFile {
  QString id;
  QString path;
  QString description;
  bool embedded = false;
};

// What the user did to one node in one financial year.
struct NodeState {
  bool checked = false;
  QString value;     // chosen option of a radio group
  QString signedBy;  // signature of the last check or choice
  QString date;      // ISO date of the last check or choice
  QString note;
  int expanded = -1;  // -1 as the definition says, 0 collapsed, 1 expanded
  bool hasParam = false;
  QString param;
  QList<LinkedFile> files;

  bool IsEmpty() const;
};

struct YearData {
  QString period;
  std::map<QString, NodeState> nodes;
  std::map<QString, QString> usedFiles;  // sibling application name -> file
};

// Everything the engine keeps of a project between sessions.
struct UserData {
  QString signature;
  QString customerName;
  QString customerSSN;
  QString customerClientId;
  QString templateName;
  QString currentYear;
  std::vector<YearData> years;

  YearData* FindYear(const QString& period);
  const YearData* FindYear(const QString& period) const;
};

QByteArray WriteUserData(const UserData& data);
// Raises EngineError when the text is not user data of this engine.
UserData ParseUserData(const QByteArray& xml);

// A period text: two ISO dates joined by a hyphen, the first not after the second.
bool IsPeriodText(const QString& text);

}  // namespace jov::brumkor
