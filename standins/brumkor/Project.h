#pragma once

#include <QString>

#include "standins/brumkor/Definition.h"
#include "standins/brumkor/UserData.h"

namespace jov::brumkor {

// One open project: its id for this session, the definition it follows and the user's data.
struct Project {
  QString id;
  Definition definition;
  UserData data;
  QString userDataFile;  // the file last opened from or saved to
};

}  // namespace jov::brumkor
