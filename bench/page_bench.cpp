// The node page of a project: GetHtmlFileEx (engine page XML, script lines, XSLT, writing the page)
// against the same libxslt work done plainly in this process (parse the page XML, parse and compile
// the style sheet, transform, serialise and write: the floor) and against xsltproc, a process, on
// the same page XML, style sheet and parameters. Runs are interleaved (ours, floor, xsltproc, ours,
// ...) after one warm-up of each; ratios are taken run by run. With a list of counts of open projects
// (as "1,300,1000") the three are measured again at each count, the server holding that many saved
// projects, each with its project file, lock and temporary user data, as many as the page's write
// is checked against.
//   page_bench ENGINE_LIBRARY STYLE_SHEET_FOLDER [nodes] [runs] [open projects, ...]
// Run it through run_page_bench.sh, which keeps settings and temp files in a scratch folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/LargeWorkflow.h"
#include "bench/Spread.h"
#include "platform/plugin/PluginLibrary.h"
#include "platform/registry/Registry.h"
#include "platform/xml/Xslt.h"
#include "server/com/NodePage.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVSettings.h"

using namespace jov;

namespace {

// The same browser id is passed to every GetXml and GetHtmlFileEx call below, so each series asks
// for the page of the same client.
const QString kBrowserId = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// A named measurement: run does one unit of work and ms collects one wall time per timed call; ms
// is cleared and refilled at each count of open projects.
struct Series {
  Series(const char* label, std::function<void()> run) : label(label), run(std::move(run)) {}
  const char* label;
  std::function<void()> run;
  std::vector<double> ms;
};

// Wall time of one call of run in milliseconds, from nanoseconds; an exception from run passes
// straight out.
double Time(const std::function<void()>& run) {
  QElapsedTimer timer;
  timer.start();
  run();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Pairs the runs by index, a.ms[i] / b.ms[i], so b must hold at least as many timings as a; it
// does here because both are filled in the same interleaved loop. For example 12 ms against 4 ms
// gives 3.0.
std::vector<double> Ratios(const Series& a, const Series& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.ms.size(); ++i) ratios.push_back(a.ms[i] / b.ms[i]);
  return ratios;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Fewer than two arguments prints the usage and exits with 2.
  if (argc < 3) {
    std::fputs("usage: page_bench ENGINE_LIBRARY STYLE_SHEET_FOLDER [nodes] [runs] [open projects, ...]\n",
               stderr);
    return 2;
  }
  const QString library = QString::fromLocal8Bit(argv[1]);
  const QString sheets = QString::fromLocal8Bit(argv[2]);
  // LargeDefinition makes nodes / 200 headlines of 200 nodes each, so 1000 gives 5 headlines; the
  // lower bound of 200 keeps at least one full headline.
  const int nodes = argc > 3 ? std::max(200, atoi(argv[3])) : 1000;
  const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 20;
  std::vector<int> openCounts;
  // "1,300,1000" gives {1, 300, 1000}; empty pieces are skipped and a piece that is not a number
  // reads as 0 and becomes 1.
  for (const QString& count :
       QString::fromLocal8Bit(argc > 5 ? argv[5] : "1").split(u',', Qt::SkipEmptyParts))
    openCounts.push_back(std::max(1, count.toInt()));
  // Ascending order matters: holdOpen only ever adds projects and never closes one before the end.
  std::sort(openCounts.begin(), openCounts.end());
  try {
    const QString work = QDir::temp().absoluteFilePath(QStringLiteral("page_bench"));
    // A clean folder each run, so templates, projects and pages from an earlier run are not
    // counted.
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/templates");
    QDir().mkpath(work + "/datafiles");
    // The style sheet goes into the data-files folder that the registry entries below point the
    // server to.
    QFile::copy(sheets + "/processsupport.xsl", work + "/datafiles/processsupport.xsl");
    TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
    user.WriteString(QStringLiteral("WorkflowTemplateFiles"), work + "/templates");
    user.WriteString(QStringLiteral("WorkflowDataFiles"), work + "/datafiles");

    // The second template is asked for 10 nodes but still gets one headline of 200, since max(1,
    // 10 / 200) is 1; it only fills the other open projects.
    bench::WriteLargeTemplate(work + "/templates/Stort.wft", work + "/Data.xml", nodes);
    bench::WriteLargeTemplate(work + "/templates/Litet.wft", work + "/Small.xml", 10);
    QDir().mkpath(work + "/projects");

    // Set before the server is made, so the server's engine is created from the library named on
    // the command line.
    TBrumkorDllTalk::SetEngineFactoryForTesting([library] {
      auto lib = TPluginLibrary::Load(library);
      auto* engine = static_cast<IBrumkorObjectInterface*>(
          lib->CreateObject(kBrumkorClassId, kBrumkorObjectInterfaceId));
      return TBrumkorDllTalk::Engine(lib, engine);
    });
    TWFApplicationCom server;
    // The one project every page and page-XML series measures.
    const QString id =
        server.NewProject(work + "/templates/Stort.wft", QStringLiteral("2024-01-01-2024-12-31"),
                          QStringLiteral("AB"), QStringLiteral("556000-0001"));
    server.SetCustomerName(id, QStringLiteral("Kund AB"));

    // The same page XML and parameters for the floor and for xsltproc.
    const QString xml = work + "/page.xml";
    // Written once, straight by the engine: the floor and xsltproc transform this file on every
    // run, not XML made anew per run.
    TBrumkorDllTalk::GetInstance().GetXml(id, xml, kBrowserId);
    // The script-data parameter: the login line, then the panel lines taken from the page XML,
    // joined with CRLF and ending in CRLF.
    const QStringList script = QStringList{nodepage::LoginLine(QStringLiteral("AB"))} +
                               nodepage::PanelLines(XmlDocument::ParseFile(xml));
    const QStringList arguments{"--nonet",
                                "--stringparam",
                                "active-user",
                                "Kund AB",
                                "--stringparam",
                                "active-application",
                                "556000-0001 - 2024-01-01-2024-12-31",
                                "--stringparam",
                                "template-name",
                                "Stort",
                                "--stringparam",
                                "project-name",
                                "",
                                "--stringparam",
                                "script-data",
                                script.join("\r\n") + "\r\n",
                                "--stringparam",
                                "template-description",
                                "Stort bokslut",
                                "--stringparam",
                                "showselected",
                                "true",
                                "--stringparam",
                                "shownotselected",
                                "true",
                                "--stringparam",
                                "shownotes",
                                "false",
                                "--stringparam",
                                "showhelptext",
                                "false",
                                "-o",
                                work + "/xsltproc.html",
                                work + "/datafiles/processsupport.xsl",
                                xml};
    // The nine --stringparam triples start at index 1 and end before "-o" at index 28, where the
    // loop stops; the in-process floor thus gets the same names and values as xsltproc.
    XsltStylesheet::Parameters parameters;
    for (qsizetype i = 1; i + 2 < arguments.size() && arguments[i] == "--stringparam"; i += 3)
      parameters.append({arguments[i + 1], arguments[i + 2]});
    const QString sheet = work + "/datafiles/processsupport.xsl";

    // Keeps the last result of GetHtmlFileEx, read as a file path for the byte count in the
    // report.
    QString page;
    Series ours{"GetHtmlFileEx", [&] {
                  page = server.GetHtmlFileEx(id, kBrowserId, false, -1);
                  // An empty result means the call failed; the server's last exception text is
                  // raised and ends the bench.
                  if (page.isEmpty()) {
                    QString message;
                    server.GetLastException(message);
                    throw Exception(QStringLiteral("GetHtmlFileEx failed: ") + message);
                  }
                }};
    // The style sheet is parsed and compiled anew on every run, like the page XML, so the floor
    // does the whole of the work, not only the transform.
    Series floor{"libxslt in process", [&] {
                   const XmlDocument input = XmlDocument::ParseFile(xml);
                   const QByteArray html = XsltStylesheet::LoadFile(sheet).Transform(input, parameters);
                   QFile out(work + "/floor.html");
                   if (!out.open(QIODevice::WriteOnly) || out.write(html) != html.size())
                     throw Exception(QStringLiteral("cannot write the floor's page"));
                 }};
    // A failed start, a run past 60 seconds or a non-zero exit raises with xsltproc's error
    // output.
    Series process{"xsltproc process", [&] {
                     QProcess xsltproc;
                     xsltproc.start(QStringLiteral("xsltproc"), arguments);
                     if (!xsltproc.waitForFinished(60000) || xsltproc.exitCode() != 0)
                       throw Exception(QStringLiteral("xsltproc failed: ") +
                                       QString::fromLocal8Bit(xsltproc.readAllStandardError()));
                   }};
    // The other projects the server holds, added up to each count in turn.
    QStringList others;
    // Opens and saves projects from the small template until they and the measured project make
    // count; with counts 1 and 300, the first adds none and the second adds 299, saved as P0.wfd
    // to P298.wfd.
    const auto holdOpen = [&](int count) {
      while (others.size() + 1 < count) {
        const QString other =
            server.NewProject(work + "/templates/Litet.wft", QStringLiteral("2024-01-01-2024-12-31"),
                              QStringLiteral("AB"), QStringLiteral("556000-0002"));
        if (other.isEmpty() ||
            !server.SaveDataToFile(other, work + QStringLiteral("/projects/P%1.wfd").arg(others.size())))
          throw Exception(QStringLiteral("cannot hold another project open"));
        others.append(other);
      }
    };
    // The page XML as the server writes it for a client (the call, its checks and the write) against
    // the engine's own write of it.
    const QString pageXml = work + "/written.xml";
    // The server's GetXml: the call with its checks and the write; an empty result is a failure.
    Series written{"GetXml", [&] {
                     if (server.GetXml(id, pageXml, kBrowserId).isEmpty()) {
                       QString message;
                       server.GetLastException(message);
                       throw Exception(QStringLiteral("GetXml failed: ") + message);
                     }
                   }};
    // The engine's own write to the same file, without the server's checks.
    Series engineWrite{"engine's GetXml",
                       [&] { TBrumkorDllTalk::GetInstance().GetXml(id, pageXml, kBrowserId); }};
    for (const int count : openCounts) {
      holdOpen(count);
      // Clears the timings of the previous count and does one untimed warm-up of each.
      for (Series* series : {&written, &engineWrite}) {
        series->ms.clear();
        series->run();  // warm-up
      }
      // Five times as many runs as the page series; the two alternate so each pair for the ratio
      // is taken under the same conditions.
      for (int i = 0; i < runs * 5; ++i)
        for (Series* series : {&written, &engineWrite}) series->ms.push_back(Time(series->run));
      std::printf("page XML of %d nodes, %d open projects: ms min / median / max of %d runs\n", nodes, count,
                  runs * 5);
      for (const Series* series : {&written, &engineWrite})
        std::printf("  %-20s %s\n", series->label, qPrintable(bench::Spread(series->ms, 3)));
      std::printf("  ratio call/engine per run    %s\n",
                  qPrintable(bench::Spread(Ratios(written, engineWrite))));

      // Same pattern for the page: one warm-up each, then ours, floor and xsltproc in turn for
      // runs rounds.
      for (Series* series : {&ours, &floor, &process}) {
        series->ms.clear();
        series->run();  // warm-up
      }
      for (int i = 0; i < runs; ++i)
        for (Series* series : {&ours, &floor, &process}) series->ms.push_back(Time(series->run));

      // The sizes of the last page each way wrote, to show the three pages are of like size.
      std::printf(
          "page of %d nodes, %d open projects: %lld bytes (floor %lld, xsltproc %lld); ms min / median / max "
          "of %d runs\n",
          nodes, count, static_cast<long long>(QFileInfo(page).size()),
          static_cast<long long>(QFileInfo(work + "/floor.html").size()),
          static_cast<long long>(QFileInfo(work + "/xsltproc.html").size()), runs);
      for (const Series* series : {&ours, &floor, &process})
        std::printf("  %-20s %s\n", series->label, qPrintable(bench::Spread(series->ms)));
      std::printf("  ratio ours/floor per run     %s\n", qPrintable(bench::Spread(Ratios(ours, floor))));
      std::printf("  ratio ours/xsltproc per run  %s\n", qPrintable(bench::Spread(Ratios(ours, process))));
      std::fflush(stdout);
    }
    // Closes every project and removes the work folder; after an exception these steps are
    // skipped.
    for (const QString& other : others) server.CloseProject(other);
    server.CloseProject(id);
    QDir(work).removeRecursively();
    return 0;
  } catch (const Exception& e) {
    // Only Exception is caught: its message goes to standard error and the exit code is 1.
    std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    return 1;
  }
}
