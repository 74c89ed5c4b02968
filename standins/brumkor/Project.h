#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "standins/brumkor/Definition.h"
#include "standins/brumkor/UserData.h"

namespace jov::brumkor {

// What every opening of one user-data file works on, so that no opening's save drops another's
// changes: the definition, the customer data and the years with their ticks, notes and files.
struct ProjectState {
  Definition definition;
  UserData data;          // its year and signature are those a further opening without its own starts with
  QString userDataFile;   // the file last opened from or saved to
  QStringList dataFiles;  // the user-data files whose openings join this state
};

// One opening of a project: its id for this session, the signature given and the financial year
// it works in; an opening by another program does not move it to another year.
struct Project {
  QString id;
  QString signature;
  QString currentYear;
  std::shared_ptr<ProjectState> state;

  UserData& Data() const { return state->data; }
  const Definition& Def() const { return state->definition; }
  // Raises EngineError when the year is not one of the project's.
  YearData& Current() const;
  // The data as this opening saves it: with its own year and signature.
  UserData Snapshot() const;
};

}  // namespace jov::brumkor
