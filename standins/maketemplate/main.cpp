// maketemplate [options] <Data.xml> <output.wft>
// Packs a workflow definition into a single template, as the server's template saving writes one.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "platform/Exception.h"
#include "shared/framework/TempFiles.h"
#include "shared/templates/TemplateFile.h"

// Parses the command line, then writes one template file that holds the given workflow definition
// and its metadata. The name defaults to the output's complete base name, so "out/Annual.v2.wft"
// gives "Annual.v2", and the description defaults to that name. The definition is added first,
// then the metadata is written, then Finish is called. Exit code 2 means the wrong number of
// positional arguments or a state other than "system" or "user"; 1 means the template code raised
// jov::Exception; 0 means the file was written.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Packs a Data.xml into a workflow template file."));
  parser.addHelpOption();
  const QCommandLineOption name(QStringLiteral("name"),
                                QStringLiteral("Template name (default: the file's base name)."),
                                QStringLiteral("name"));
  const QCommandLineOption description(QStringLiteral("description"),
                                       QStringLiteral("Description shown to users (default: the name)."),
                                       QStringLiteral("text"));
  const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("system (default) or user."),
                                 QStringLiteral("state"), QStringLiteral("system"));
  const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("Template type."),
                                QStringLiteral("type"), QStringLiteral("WorkflowTemplate"));
  const QCommandLineOption law(QStringLiteral("law"),
                               QStringLiteral("Law of the template (Name=Value pairs)."),
                               QStringLiteral("law"));
  const QCommandLineOption appVersion(QStringLiteral("app-version"),
                                      QStringLiteral("Lowest application version for a user template."),
                                      QStringLiteral("version"));
  const QCommandLineOption tempFolder(
      QStringLiteral("temp-folder"),
      QStringLiteral("Folder for work files (default: the user's temp folder)."), QStringLiteral("folder"));
  parser.addOptions({name, description, state, type, law, appVersion, tempFolder});
  parser.addPositionalArgument(QStringLiteral("source"),
                               QStringLiteral("The workflow definition (Data.xml)."));
  parser.addPositionalArgument(QStringLiteral("output"),
                               QStringLiteral("The template file to write (.wft)."));
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  const QString stateText = parser.value(state);
  // QCommandLineParser does not restrict an option's values, so the state is checked by hand here;
  // with that check, TextToTemplateState below only ever sees "system" or "user".
  if (args.size() != 2 || (stateText != QLatin1String("system") && stateText != QLatin1String("user"))) {
    std::fputs(qPrintable(parser.helpText()), stderr);
    return 2;
  }
  const QString output = QFileInfo(args[1]).absoluteFilePath();
  // A build keeps its work files in its own tree, out of the home of whoever builds.
  std::optional<jov::ScopedTempFolderSetting> temp;
  // Without --temp-folder the optional stays empty and the default temp folder is used.
  if (parser.isSet(tempFolder)) {
    const QString folder = QFileInfo(parser.value(tempFolder)).absoluteFilePath();
    // The setting lives in the optional until main returns, so it covers the whole try block. The
    // callback ignores its argument and always answers the folder, which was made absolute first
    // so a relative option keeps naming the same place.
    temp.emplace([folder](const QString&) { return folder; });
  }
  try {
    jov::TTemplateFile file(output, jov::TTemplateFileMode::tfmWrite);
    jov::TTemplateMetadata& m = file.Metadata();
    m.Name = parser.isSet(name) ? parser.value(name) : QFileInfo(output).completeBaseName();
    m.Description = parser.isSet(description) ? parser.value(description) : m.Name;
    m.State = jov::TextToTemplateState(stateText);
    m.TemplateType = parser.value(type);
    // When unset, --law and --app-version have no default and leave these fields as empty strings.
    m.LawOfTemplate = parser.value(law);
    m.AppVersion = parser.value(appVersion);
    // The source is stored under the fixed entry name "Data.xml", whatever it is called on disk.
    file.AddFileFromDisk(QStringLiteral("Data.xml"), args[0]);
    file.WriteMetadata();
    file.Finish();
  } catch (const jov::Exception& e) {
    std::fprintf(stderr, "maketemplate: %s\n", e.what());
    return 1;
  }
  return 0;
}
