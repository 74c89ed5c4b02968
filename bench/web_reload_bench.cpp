// A change in the workflow page until the view shows it, in the program's own HTML view with the
// real server: the page's script reports a click through window.external, then the page is
// refreshed as another program's change refreshes it, in place (fetched and carried into the shown
// document), against today's reload of the same page (fetched and navigated to, until loaded).
// The two run in interleaved pairs on the same page.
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
#include <functional>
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

// Runs start() and waits until the signal comes; milliseconds, or -1 when it did not come within a
// minute (or the load failed).
template <class Sender, class Signal>
double TimeTo(Sender* sender, Signal signal, const std::function<void()>& start) {
  QEventLoop loop;
  bool ok = false;
  const auto done = QObject::connect(sender, signal, &loop, [&](auto... success) {
    ok = (true && ... && success);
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

// Change-to-shown in place and by a reload, for one project shown in the frame.
bool Measure(const QString& name, const QString& projectId, int runs) {
  TWFHtmlViewFrame frame;
  frame.resize(1000, 760);
  frame.show();
  QWebEnginePage* page = frame.WebBrowser()->page();
  if (TimeTo(page, &QWebEnginePage::loadFinished, [&] { frame.ShowProject(projectId); }) < 0) return false;
  const QUrl url = frame.WebBrowser()->url();
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  std::vector<double> inPlace, reload;
  for (int i = -2; i < runs; ++i) {  // two rounds to warm up
    // The change is made and answered before the refresh starts.
    const auto change = [&](int n) {
      QEventLoop made;
      page->runJavaScript(QStringLiteral("var b = document.querySelector('input.wf-check'); "
                                         "window.external.OnClickStatusCheckbox(b.dataset.address, '%1', 'AB');")
                              .arg(n % 2),
                          [&made](const QVariant&) { made.quit(); });
      made.exec();
    };
    change(2 * i);
    const double morphed =
        TimeTo(&frame, &TWFHtmlViewFrame::RefreshShown, [&] { manager.RefreshProject(projectId); });
    change(2 * i + 1);
    const double loaded = TimeTo(page, &QWebEnginePage::loadFinished, [&] {
      manager.GetHtmlFile(projectId, frame.BrowserId());
      page->load(url);
    });
    if (morphed < 0 || loaded < 0) return false;
    if (i < 0) continue;
    inPlace.push_back(morphed);
    reload.push_back(loaded);
  }
  const Figures m = Summary(inPlace), r = Summary(reload);
  const QByteArray label = name.toUtf8();
  std::printf("%s: refreshed in place  min %.1f  median %.1f  max %.1f ms\n", label.data(), m.min, m.median,
              m.max);
  std::printf("%s: reloaded            min %.1f  median %.1f  max %.1f ms\n", label.data(), r.min, r.median,
              r.max);
  QFile file(url.toLocalFile());
  const QByteArray html = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  std::printf("%s: ratio of medians %.2f x over %d pairs (page %lld bytes, %lld tags)\n", label.data(),
              m.median / r.median, runs, static_cast<long long>(html.size()),
              static_cast<long long>(html.count('<')));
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
    for (const int nodes : {1000, 3000})
      bench::WriteLargeTemplate(work + QStringLiteral("/templates/Stort%1.wft").arg(nodes),
                                work + QStringLiteral("/Data%1.xml").arg(nodes), nodes);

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
    const std::pair<QString, QString> projects[] = {
        {QStringLiteral("demo project"), QStringLiteral("BokslutAktiebolagK2.wft")},
        {QStringLiteral("1,000 nodes"), QStringLiteral("Stort1000.wft")},
        {QStringLiteral("3,000 nodes"), QStringLiteral("Stort3000.wft")}};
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
