// The storage file list's Refresh over many project files in one folder, against the I/O floor:
// a plain loop that opens each file and reads the bytes the storage check reads (the first four
// and the last 512), with a warm and with a cold cache (before a cold run all caches are
// dropped where the bench may, as root, else each file's pages with posix_fadvise). While
// Refresh runs, a 5 ms timer measures the longest stretch without a pass of the event loop.
//
//   file_list_bench [FILES] [FOLDER] [warm]   (defaults: 10000 files, a new folder under /var/tmp;
//                                             "warm" skips the cold rounds)
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/Spread.h"
#include "desktop/filelist/FileListFrame.h"
#include "shared/framework/JOVSettings.h"
#include "shared/storage/JOVCrypt.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/StorageMetaData.h"

using namespace jov;

namespace {

void MakeFiles(const QString& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const QString path = QStringLiteral("%1/%2 Kund %3 AB.wfd").arg(folder).arg(5560000000LL + i).arg(i);
    TStorageMetaData meta;
    meta.SetMetaData(QStringLiteral("Description"), QStringLiteral("Bokslut %1").arg(i % 977));
    meta.SetMetaData(QStringLiteral("Template"), QStringLiteral("Demo"));
    auto zip = CreateZipFile();
    zip->Open(path, false);
    QBuffer buffer;
    buffer.setData(QByteArray(2000, 'x'));
    buffer.open(QIODevice::ReadOnly);
    zip->AddStream(buffer, QStringLiteral("index.xml"));
    zip->set_Comment(meta.GetText());
    zip->Close();
  }
}

QStringList Files(const QString& folder) {
  QStringList paths;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) paths << folder + '/' + name;
  return paths;
}

// Whether this process may drop the whole page cache with dentries and inodes (as root).
bool CanDropAllCaches() { return ::access("/proc/sys/vm/drop_caches", W_OK) == 0; }

// All caches where that is allowed; elsewhere each file's pages with posix_fadvise, which
// leaves its directory entry and inode cached.
void DropFromCache(const QStringList& paths) {
  if (CanDropAllCaches()) {
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (control.open(QIODevice::WriteOnly) && control.write("3\n") == 2) return;
  }
  for (const QString& p : paths) {
    const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// What the storage check must read at the least.
double Floor(const QStringList& paths) {
  QElapsedTimer t;
  t.start();
  char head[4];
  char tail[512];
  for (const QString& p : paths) {
    const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
    if (fd < 0) continue;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    (void)!::pread(fd, head, sizeof head, 0);
    (void)!::pread(fd, tail, sizeof tail, std::max<off_t>(0, size - static_cast<off_t>(sizeof tail)));
    ::close(fd);
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct RefreshRun {
  double ms = 0;
  qint64 maxStallMs = 0;
  int count = 0;
};

RefreshRun Refresh(TFileListFrame& frame) {
  QElapsedTimer sinceTick;
  qint64 maxStall = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    maxStall = std::max(maxStall, sinceTick.elapsed());
    sinceTick.restart();
  });
  ticker.start();
  sinceTick.start();
  QElapsedTimer t;
  t.start();
  frame.Refresh();
  RefreshRun run;
  run.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  run.maxStallMs = std::max(maxStall, sinceTick.elapsed());
  run.count = frame.Count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings as the desktop program reads them (the comments are decoded with the table they
  // name), in folders of the bench's own.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path() + "/user"));
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.path() + "/machine"));
  QApplication app(argc, argv);
  TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));  // the desktop program's publisher
  UseCommonSettingsScrambleTable();
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
  QTemporaryDir temp(QStringLiteral("/var/tmp/file-list-bench.XXXXXX"));
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  QDir().mkpath(folder);
  QStringList paths = Files(folder);
  if (paths.size() < count) {
    std::fprintf(stderr, "making %d files in %s ...\n", count, qPrintable(folder));
    MakeFiles(folder, count);
    paths = Files(folder);
  }

  TFileListFrame frame;
  frame.resize(800, 400);
  frame.show();
  frame.SetPath(folder);
  frame.SetMask(QStringLiteral("*.wfd"));

  std::printf("%lld files in one folder; min / median / max of each series, the ratio pair by pair\n",
              static_cast<long long>(paths.size()));
  const bool warmOnly = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("warm");
  for (const bool cold : {false, true}) {
    if (cold && warmOnly) break;
    const int rounds = 5;
    std::vector<double> floors, refreshes, ratios;
    qint64 stall = 0;
    for (int r = 0; r < rounds + (cold ? 0 : 1); ++r) {
      if (cold) DropFromCache(paths);
      const double f = Floor(paths);
      if (cold) DropFromCache(paths);
      const RefreshRun run = Refresh(frame);
      if (!cold && r == 0) continue;  // the first warm round fills the cache
      floors.push_back(f);
      refreshes.push_back(run.ms);
      ratios.push_back(run.ms / f);
      stall = std::max(stall, run.maxStallMs);
      if (run.count != paths.size())
        std::fprintf(stderr, "listed %d of %lld\n", run.count, static_cast<long long>(paths.size()));
    }
    std::printf(
        "%s cache%s\n", cold ? "cold" : "warm",
        !cold ? ""
              : (CanDropAllCaches() ? " (all caches dropped)" : " (file pages dropped with posix_fadvise)"));
    std::printf("  floor ms        %s\n", qPrintable(bench::Spread(floors, 1)));
    std::printf("  Refresh ms      %s\n", qPrintable(bench::Spread(refreshes, 1)));
    std::printf("  ratio           %s\n", qPrintable(bench::Spread(ratios)));
    std::printf("  longest stall   %lld ms\n", static_cast<long long>(stall));
  }
  return 0;
}
