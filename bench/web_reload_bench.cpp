// A change in the workflow page until the reloaded page has finished loading, in the program's own
// HTML view with the real server: the page's script reports a note (its change event, as when the
// user leaves the note box) through window.external, the server hands it to the engine and asks
// for a refresh, the view fetches the page again and loads it. The floor is loading the same page
// file again in the same view, without any server round trip.
//   web_reload_bench BIN_FOLDER DATA_FOLDER [runs]
// Run it through run_web_reload_bench.sh (private settings, bus and display).
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <vector>

#include "bench/LargeWorkflow.h"
#include "desktop/browser/WFHtmlViewFrame.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"

using namespace jov;

namespace {

int Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs start() and waits until the page has finished its next load; milliseconds, or -1 when the
// load failed or did not come within a minute.
double TimeToLoaded(QWebEnginePage* page, const std::function<void()>& start) {
  QEventLoop loop;
  bool ok = false;
  const auto done = QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
    ok = success;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  QElapsedTimer timer;
  timer.start();
  start();
  loop.exec();
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(done);
  return ok ? ms : -1;
}

struct Figures {
  double min, median, max;
};
Figures Summary(const std::vector<double>& values) {
  return {*std::min_element(values.begin(), values.end()), bench::Median(values),
          *std::max_element(values.begin(), values.end())};
}

// Click-to-reloaded and the floor for one project shown in the frame.
bool Measure(const char* name, const QString& projectId, int runs) {
  TWFHtmlViewFrame frame;
  frame.resize(1000, 760);
  frame.show();
  QWebEnginePage* page = frame.WebBrowser()->page();
  if (TimeToLoaded(page, [&] { frame.ShowProject(projectId); }) < 0) return false;
  const QUrl url = frame.WebBrowser()->url();
  std::vector<double> change, floor;
  for (int i = -2; i < runs; ++i) {  // two rounds to warm up
    const double reload = TimeToLoaded(page, [&] { page->load(url); });
    const QString script =
        QStringLiteral(
            "var n = document.querySelector('textarea.wf-note'); n.value = 'Anteckning %1'; "
            "n.dispatchEvent(new Event('change'));")
            .arg(i + 3);
    const double clicked = TimeToLoaded(page, [&] { page->runJavaScript(script); });
    if (reload < 0 || clicked < 0) return false;
    if (i < 0) continue;
    floor.push_back(reload);
    change.push_back(clicked);
  }
  const Figures c = Summary(change), f = Summary(floor);
  std::printf("%s: change to reloaded  min %.1f  median %.1f  max %.1f ms\n", name, c.min, c.median, c.max);
  std::printf("%s: floor (same file)   min %.1f  median %.1f  max %.1f ms\n", name, f.min, f.median, f.max);
  std::printf("%s: ratio of medians %.2f x over %d runs (page %lld bytes)\n", name, c.median / f.median, runs,
              static_cast<long long>(QFileInfo(url.toLocalFile()).size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fputs("usage: web_reload_bench BIN_FOLDER DATA_FOLDER [runs]\n", stderr);
    return 2;
  }
  const QString bin = QString::fromLocal8Bit(argv[1]);
  const QString data = QString::fromLocal8Bit(argv[2]);
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
  try {
    if (Run(bin + "/regsvr", {QDir(bin + "/../lib").absoluteFilePath("libbrumkor.so")}) != 0 ||
        Run(bin + "/Quillon", {"/REGSERVER"}) != 0) {
      std::fputs("could not register the engine and the server\n", stderr);
      return 1;
    }
    QDBusConnection::sessionBus().interface()->call(QStringLiteral("ReloadConfig"));
    const QString work = QDir::home().absoluteFilePath(QStringLiteral("web_reload_bench"));
    for (const char* sub : {"templates", "datafiles", "userfiles"}) QDir().mkpath(work + "/" + sub);
    for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"})
      QFile::copy(data + "/bin/" + sheet, work + "/datafiles/" + sheet);
    QFile::copy(bin + "/templates/BokslutAktiebolagK2.wft", work + "/templates/BokslutAktiebolagK2.wft");
    bench::WriteLargeTemplate(work + "/templates/Stort.wft", work + "/Data.xml");

    TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
    user.WriteString(QStringLiteral("WorkflowTemplateFiles"), work + "/templates");
    user.WriteString(QStringLiteral("WorkflowDataFiles"), work + "/datafiles");
    user.WriteString(QStringLiteral("WorkflowUserFiles"), work + "/userfiles");

    TWorkflowManager::Init(QStringLiteral("BVPloverk"));
    TWorkflowManager& manager = TWorkflowManager::GetInstance();
    if (!manager.Connected()) {
      std::fputs("no workflow server\n", stderr);
      return 1;
    }
    bool ok = true;
    const std::pair<const char*, QString> projects[] = {{"demo project", "BokslutAktiebolagK2.wft"},
                                                        {"1,000 nodes", "Stort.wft"}};
    for (const auto& [name, file] : projects) {
      const QString id =
          manager.NewProject(work + "/templates/" + file, QStringLiteral("2025-01-01-2025-12-31"),
                             QStringLiteral("AB"), QStringLiteral("5560360793"));
      manager.SetCustomerData(id, QStringLiteral("Åkesson Bygg AB"), QStringLiteral("5560360793"), QString());
      ok = Measure(name, id, runs) && ok;
      manager.CloseProject(id);
    }
    TWorkflowManager::Finalize();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
