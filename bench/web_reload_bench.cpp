// A change in the workflow page until the view shows it, in the program's own HTML view with the
// real server: the page's script reports a click through window.external, then the page is
// refreshed as another program's change refreshes it, in place (fetched and carried into the shown
// document), against today's reload of the same page (fetched and navigated to, until loaded).
// The two run in interleaved pairs on the same page.
// With "clicks" it times instead a person's click on the 1,000-node page while another program ticks
// a box of the same project every 100 ms (or every TICK_MS): from the click on the display until the
// page shows it, runs clicks in all, one line "click-ms <ms>" each. The script runs it from two
// builds by turns.
//   web_reload_bench BIN_FOLDER DATA_FOLDER [runs] [clicks [TICK_MS]]
// Run it through run_web_reload_bench.sh (private settings, bus and display).
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
#include "server/contract/QuillonContract.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/DisplayInput.h"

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
      page->runJavaScript(
          QStringLiteral("var b = document.querySelector('input.wf-check'); "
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

// The page's script's answer, as text.
QString Js(QWebEnginePage* page, const QString& script) {
  QEventLoop done;
  QString text;
  page->runJavaScript(script, [&](const QVariant& answer) {
    text = answer.toString();
    done.quit();
  });
  QTimer::singleShot(10000, &done, &QEventLoop::quit);
  done.exec();
  return text;
}

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A person's clicks on the page's boxes while another program on the project's file ticks another
// box every 100 ms: milliseconds from each click on the display until the page shows it.
bool MeasureClicks(test::DisplayInput& display, const QString& projectId, const QString& file, int clicks,
                   int tickMs) {
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  manager.SaveDataToFile(projectId, file, false);
  TWFHtmlViewFrame frame;
  frame.resize(1000, 760);
  frame.show();
  frame.activateWindow();
  QWebEnginePage* page = frame.WebBrowser()->page();
  if (TimeTo(page, &QWebEnginePage::loadFinished, [&] { frame.ShowProject(projectId); }) < 0) return false;
  Pause(500);
  if (!display.Usable()) {
    std::fputs("the display has no test extension to click with\n", stderr);
    return false;
  }

  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
  struct Disconnect {
    ~Disconnect() { QDBusConnection::disconnectFromBus(QStringLiteral("other")); }
  } disconnect;
  TWorkflowManager other(QStringLiteral("BVPloverk"), std::make_unique<client::TWFApplicationClient>(bus));
  other.Connect();
  QString period;
  const QString otherId = other.OpenProject(file, QStringLiteral("CD"), period);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    QDBusMessage click =
        QDBusMessage::createMethodCall(quillon::kBusName, other.ApplicationCom()->ObjectPath(),
                                       quillon::kApplicationInterface, QStringLiteral("BrowserClick"));
    click << otherId + QStringLiteral(" CHECK c0 ") + QString::number(++ticks % 2) << QStringLiteral("CD");
    bus.asyncCall(click);
  });

  const QJsonArray boxes =
      QJsonDocument::fromJson(
          Js(page,
             "JSON.stringify(Array.from(document.querySelectorAll('input.wf-check')).filter(e => { const r = "
             "e.getBoundingClientRect(); return !e.dataset.address.endsWith(' CHECK c0') && !e.disabled && "
             "r.width > 0 && r.top > 0 && r.bottom < innerHeight; }).map(e => { const r = "
             "e.getBoundingClientRect(); return {address: e.dataset.address, x: r.x + r.width / 2, y: r.y + "
             "r.height / 2}; }))")
              .toUtf8())
          .array();
  if (boxes.isEmpty()) return false;
  // When each box last changed, by the page's own clock.
  Js(page,
     "window.changed = {}; window.seen = {}; setInterval(() => { "
     "document.querySelectorAll('input.wf-check').forEach(e => { if (seen[e.dataset.address] !== e.checked) "
     "{ "
     "seen[e.dataset.address] = e.checked; changed[e.dataset.address] = Date.now(); } }); }, 5)");
  tick.start(tickMs);
  Pause(1000);
  std::vector<double> times;
  for (int i = 0; i < clicks; ++i) {
    const QJsonObject box = boxes[i % boxes.size()].toObject();
    const QString address = box["address"].toString();
    const QString selector = "document.querySelector('input.wf-check[data-address=\"" + address + "\"]')";
    const QString before = Js(page, selector + ".checked");
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    display.Click(
        frame.WebBrowser()->mapToGlobal(QPoint(qRound(box["x"].toDouble()), qRound(box["y"].toDouble()))));
    QElapsedTimer waited;
    waited.start();
    while (Js(page, selector + ".checked") == before && waited.elapsed() < 60000) Pause(10);
    const double ms = static_cast<double>(Js(page, "String(changed['" + address + "'])").toLongLong() - at);
    std::printf("click-ms %.0f\n", ms);
    std::fflush(stdout);
    times.push_back(ms);
    Pause(300);
  }
  tick.stop();
  other.CloseProject(otherId);
  manager.CloseProject(projectId);
  const Figures f = Summary(times);
  std::printf(
      "1,000 nodes, a tick every %d ms: click shown after  min %.0f  median %.0f  max %.0f ms (%d clicks)\n",
      tickMs, f.min, f.median, f.max, clicks);
  // The run is over. Qt 6.4's page, destroyed after clicks of the display, fails in its destructor
  // now and then; the figures are out, so the process ends here.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The display's own mouse, for the clicks: they reach the view as a person's do.
  test::DisplayInput display;
  if (argc < 3) {
    std::fputs("usage: web_reload_bench BIN_FOLDER DATA_FOLDER [runs]\n", stderr);
    return 2;
  }
  const QString bin = QString::fromLocal8Bit(argv[1]);
  const QString data = QString::fromLocal8Bit(argv[2]);
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
  const bool onlyClicks = argc > 4 && QByteArray(argv[4]) == "clicks";
  const int tickMs = argc > 5 ? std::max(10, atoi(argv[5])) : 100;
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
    if (onlyClicks) {
      const QString id =
          manager.NewProject(work + "/templates/Stort1000.wft", QStringLiteral("2025-01-01-2025-12-31"),
                             QStringLiteral("AB"), QStringLiteral("5560360793"));
      ok = MeasureClicks(display, id, work + "/userfiles/Stort1000.wfd", runs, tickMs);
      manager.CloseProject(id);
      TWorkflowManager::Finalize();
      return ok ? 0 : 1;
    }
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
