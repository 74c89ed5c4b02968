// The node page: the engine's page XML through the style sheet of the data-files folder into an
// HTML file named after the browser view.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/TempFileGuard.h"
#include "platform/xml/Xslt.h"
#include "server/com/NodePage.h"
#include "server/com/WFApplicationCom.h"
#include "shared/framework/GuidText.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

// The name space of the page names given to a second program that uses a browser id.
const QUuid kPageNamespace(QStringLiteral("{5B0E63A2-3C47-4E1D-9A57-2F6C1D8B7E40}"));

QString TrueFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Every line of the page ends in CR LF, whatever the style sheet's output used.
QByteArray WithCrLf(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + text.size() / 32 + 2);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    qsizetype lineEnd = end;
    if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    out.append(text.constData() + start, lineEnd - start);
    out.append("\r\n", 2);
    start = end + 1;
  }
  return out;
}

void WritePage(const QString& fileName, const QByteArray& html) {
  try {
    ReplacementFile file(fileName);
    file.SetSync(ReplacementFile::Sync::None);  // made again for every view; no reader waits on a disk
    file.SetMode(0600);                         // the client's data
    file.Write(WithCrLf(html));
    file.Commit();
  } catch (const EOSError& e) {
    throw Exception(
        ResStr("SErrorWritingPage", "The page %1 could not be written: %2").arg(fileName, e.Message()));
  }
}

}  // namespace

QString TWFApplicationCom::GetHtmlFileEx(const QString& projectFileId, const QString& BrowserId,
                                         bool forPrintOut, int printSettings) {
  return AnswerWhenMade(*this, MakePage(Caller(), projectFileId, BrowserId, forPrintOut, printSettings));
}

QCoro::Task<QString> TWFApplicationCom::MakePage(QString caller, QString projectFileId, QString BrowserId,
                                                 bool forPrintOut, int printSettings) {
  const QPointer<TWFApplicationCom> self(this);
  const CallEvents call = NewCallEvents(caller);
  // The sinks are asked first, and only for a page that can be made; the page is then made at once,
  // with its opening found again by id.
  QString userDataFile;
  if (nodepage::IsProjectFileId(projectFileId) && IsBrowserId(BrowserId) && openings_.Contains(projectFileId))
    userDataFile = co_await DoRequestingUserDataFilename(projectFileId, call);
  if (!self) co_return QString();
  QString result;
  const quint64 keptBefore = keptCount_.value(caller);
  co_await FrameCall(
      caller, call, QString::fromLatin1("GetHtmlFile"),
      QString::fromLatin1("projectFileId:%1, browserId:%2").arg(projectFileId, BrowserId),
      [&] {
        if (projectFileId.isEmpty()) throw TQuietReturn{};
        // Both ids name files: only GUIDs and plain names can never reach outside the folders.
        if (!nodepage::IsProjectFileId(projectFileId))
          throw Exception(ResStr("SInvalidProjectFileId", "The project file id \"%1\" is not valid.")
                              .arg(projectFileId.left(100)));
        RequireOpening(projectFileId);
        if (!IsBrowserId(BrowserId))
          throw Exception(
              ResStr("SInvalidBrowserId", "The browser id \"%1\" is not valid.").arg(BrowserId.left(100)));
        const QString folder = WorkflowDataFilesFolder();
        if (folder.isEmpty()) {
          OutputDebugString(QString::fromLatin1("ERROR: Path for datafiles not found."));
          throw Exception(ResStr("SNoDataFilesPath",
                                 "The folder of the workflow data files is not set (\"Paths\", "
                                 "\"WorkflowDataFiles\")."));
        }

        // Taken before the calls below, which may let other clients' calls in.
        const QString output = PageFileFor(caller, folder, BrowserId, forPrintOut);

        QStringList script{nodepage::LoginLine(GetUserSignature(projectFileId))};
        const TempFileGuard pageXml(GetTempFilePath() + projectFileId + QString::fromLatin1(".wfd"));
        GetXml(projectFileId, pageXml.Path(), BrowserId);
        XmlDocument page;
        bool loaded = false;
        if (QFileInfo::exists(pageXml.Path())) {
          try {
            page = XmlDocument::ParseFile(pageXml.Path());
            loaded = true;
          } catch (const EXmlError& e) {
            OutputDebugString(QString::fromLatin1(" GetHtmlFile ") + e.Message());
          }
          script << nodepage::PanelLines(page);
        }

        const QString sheetFile = folder + (forPrintOut ? QString::fromLatin1("print-processsupport.xsl")
                                                        : QString::fromLatin1("processsupport.xsl"));
        styleSheets_.Get(sheetFile);  // a sheet that does not compile fails before the calls below
        // A client that navigated to an empty name would show nothing and never learn why; the
        // engine's own reason, kept by the calls above, says more than the general text.
        if (!loaded) {
          // Only a message kept during this call; an older one the client never fetched is no reason.
          const QString kept = keptCount_.value(caller) != keptBefore ? kept_.value(caller) : QString();
          throw Exception(kept.isEmpty()
                              ? ResStr("SNoPageXml", "The workflow engine gave no page for the project %1.")
                                    .arg(projectFileId)
                              : kept);
        }

        const nodepage::TPrintSwitches switches = nodepage::SwitchesFor(printSettings);
        XsltStylesheet::Parameters parameters;
        parameters.append({QString::fromLatin1("active-user"), GetCustomerName(projectFileId)});
        const QString ssn = GetCustomerSSN(projectFileId);
        parameters.append({QString::fromLatin1("active-application"),
                           ssn + QString::fromLatin1(" - ") + GetCurrentYear(projectFileId)});
        const QString templateName = GetTemplateName(projectFileId);
        parameters.append({QString::fromLatin1("template-name"), templateName});
        parameters.append({QString::fromLatin1("project-name"), QFileInfo(userDataFile).fileName()});
        parameters.append({QString::fromLatin1("script-data"),
                           script.join(QString::fromLatin1("\r\n")) + QString::fromLatin1("\r\n")});
        parameters.append(
            {QString::fromLatin1("template-description"), FindTemplateDescription(templateName)});
        parameters.append({QString::fromLatin1("showselected"), TrueFalse(switches.showSelected)});
        parameters.append({QString::fromLatin1("shownotselected"), TrueFalse(switches.showNotSelected)});
        parameters.append({QString::fromLatin1("shownotes"), TrueFalse(switches.showNotes)});
        parameters.append({QString::fromLatin1("showhelptext"), TrueFalse(switches.showHelpText)});

        // Looked up again: the calls above may have let another page's call change the cache.
        const QByteArray html = styleSheets_.Get(sheetFile).Transform(page, parameters);
        // The caller's own page is made again; no project file is ever written over.
        HeldFiles().RequireNone(output, output);
        WritePage(output, html);
        result = output;
      },
      [&] { return QString::fromLatin1("Result:") + result; });
  co_return result;
}

QString TWFApplicationCom::PageFileFor(const QString& caller, const QString& folder, const QString& BrowserId,
                                       bool forPrintOut) {
  const auto otherClients = [&](const QString& id) {
    const QString screen = folder + ScreenPageFileName(id);
    const QString print = folder + PrintPageFileName(id);
    for (const TWFApplicationCom* app : ServerObjects())
      for (auto it = app->pageFiles_.cbegin(); it != app->pageFiles_.cend(); ++it)
        if (it.key() != caller && (it->contains(screen) || it->contains(print))) return true;
    return false;
  };
  // Programs name their views themselves, some with a fixed name: a second program that names one
  // the same still gets a page, of a name its own, made from its bus name and the id.
  QString id = BrowserId;
  for (int n = 0; otherClients(id); ++n)
    id = GuidToText(
        QUuid::createUuidV5(kPageNamespace, caller + u'\n' + BrowserId + u'\n' + QString::number(n)));
  const QString output = folder + (forPrintOut ? PrintPageFileName(id) : ScreenPageFileName(id));
  pageFiles_[caller].insert(output);
  return output;
}

QString TWFApplicationCom::GetHtmlFile(const QString& projectFileId, const QString& BrowserId,
                                       bool forPrintOut) {
  // The page's own frame keeps every failure for the client: nothing is left to answer as an error.
  return GetHtmlFileEx(projectFileId, BrowserId, forPrintOut, -1);
}

}  // namespace jov
