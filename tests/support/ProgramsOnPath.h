#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include "tests/support/TestEnv.h"

namespace jov::test {

// PATH holds only a folder with these shell scripts, by program name, while it lives (an empty
// script: no such program). A script finds other programs by their full path.
class ProgramsOnPath {
 public:
  explicit ProgramsOnPath(const QMap<QString, QByteArray>& scripts) : path_(qgetenv("PATH")) {
    const QString folder = MakeTempFolder("programs");
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      if (it.value().isEmpty()) continue;
      QFile program(folder + "/" + it.key());
      if (!program.open(QIODevice::WriteOnly)) continue;  // the test then misses the program
      program.write("#!/bin/sh\n" + it.value() + "\n");
      program.close();
      program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(folder));
  }
  ~ProgramsOnPath() { qputenv("PATH", path_); }
  ProgramsOnPath(const ProgramsOnPath&) = delete;
  ProgramsOnPath& operator=(const ProgramsOnPath&) = delete;

 private:
  QByteArray path_;
};

// The default programs xdg-mime names, each answer taking a few seconds as on a loaded machine: each
// call's environment says them in JOV_FAKE_DEFAULTS as "type=entry" words.
inline QByteArray SlowXdgMime(int seconds) {
  return "PATH=/usr/bin:/bin\nsleep " + QByteArray::number(seconds) +
         "\nfor d in $JOV_FAKE_DEFAULTS; do [ \"${d%%=*}\" = \"$3\" ] && echo \"${d#*=};other.desktop\"; "
         "done\n"
         "exit 0";
}

}  // namespace jov::test
