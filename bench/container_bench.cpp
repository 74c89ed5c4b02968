// Saves and opens a storage container from the command line, so that whole-process time and
// peak memory can be set against other zip tools on the same files (run_container_bench.py).
//   container_bench gen FOLDER COUNT SIZE  writes COUNT files of SIZE bytes into FOLDER
//   container_bench save FOLDER FILE       saves them, one entry each, into the container FILE
//   container_bench load FILE FOLDER       opens FILE and writes every stream into FOLDER
//   container_bench gen-large FOLDER SIZE  writes one random (incompressible) file of SIZE bytes
//                                          and one small text file, small.txt, into FOLDER
//   container_bench resave FILE FOLDER     opens FILE into FOLDER, changes small.txt there and saves
//                                          FILE again; prints the save's own wall and CPU
//                                          milliseconds, as the opening before it is not the save's

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <ctime>
#include <memory>

#include "server/storage/StorageManager.h"
#include "shared/storage/StorageEntryFactory.h"

using namespace jov;

namespace {

// Text that deflates well, random bytes that do not, mixed in blocks of 64 KiB.
QByteArray Content(int size, int randomPercent, quint32 seed) {
  QRandomGenerator generator(seed);
  QByteArray bytes;
  bytes.reserve(size);
  const QByteArray words = "debet kredit konto verifikation moms saldo period ";
  while (bytes.size() < size) {
    const int block = std::min<int>(65536, size - static_cast<int>(bytes.size()));
    if (static_cast<int>(generator.bounded(100)) < randomPercent) {
      for (int i = 0; i < block; ++i) bytes.append(static_cast<char>(generator.bounded(256)));
    } else {
      for (int i = 0; i < block; ++i)
        bytes.append(i % 97 == 0 ? static_cast<char>('0' + generator.bounded(10)) : words[i % words.size()]);
    }
  }
  return bytes;
}

// Three files in ten of random bytes, the others text; a large file mixes both by blocks.
int Generate(const QString& folder, int count, int size) {
  QDir().mkpath(folder);
  for (int i = 0; i < count; ++i) {
    QFile file(folder + QStringLiteral("/doc%1.bin").arg(i, 5, 10, QChar('0')));
    const QByteArray data = Content(size, count == 1 ? 30 : (i % 10 < 3 ? 100 : 0), static_cast<quint32>(i));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) return 1;
  }
  return 0;
}

int GenerateLarge(const QString& folder, qint64 size) {
  QDir().mkpath(folder);
  QFile large(folder + QStringLiteral("/scan.bin"));
  if (!large.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  QRandomGenerator generator(1);
  QByteArray block(1 << 20, '\0');
  for (qint64 done = 0; done < size; done += block.size()) {
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const qint64 n = std::min<qint64>(block.size(), size - done);
    if (large.write(block.constData(), n) != n) return 1;
  }
  QFile small(folder + QStringLiteral("/small.txt"));
  return small.open(QIODevice::WriteOnly | QIODevice::Truncate) && small.write("debet kredit\n") > 0 ? 0 : 1;
}

// One write entry per file name; streams are read from disk one at a time.
class FileEntry : public IStorageWriteEntry {
 public:
  FileEntry(QString type, QString folder, QStringList files)
      : type_(std::move(type)), folder_(std::move(folder)), files_(std::move(files)) {}
  std::vector<std::unique_ptr<FileEntry>> children;

  QString GetEntryType() override { return type_; }
  QString GetDescription() override { return type_; }
  bool GetWriteEnabled() override { return true; }
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings& settings) override {
    next_ = 0;
    return GetNextStream(settings);
  }
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override {
    if (next_ >= files_.size()) return nullptr;
    auto file = std::make_unique<QFile>(folder_ + "/" + files_[next_++]);
    if (!file->open(QIODevice::ReadOnly)) throw Exception("cannot open " + file->fileName());
    return file;
  }
  void WriteProperties(XmlElement infoNode, const TWriteSettings&) override {
    for (const QString& name : files_) infoNode.AddChild("file", name);
  }
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& node, const TWriteSettings&) override {
    for (auto& child : children) writer.WriteEntry(*child, node);
  }

 private:
  QString type_;
  QString folder_;
  QStringList files_;
  qsizetype next_ = 0;
};

int Save(const QString& folder, const QString& target) {
  FileEntry top("BenchTop", folder, {});
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
    top.children.push_back(std::make_unique<FileEntry>("BenchFiles", folder, QStringList{name}));
  TStorageMetaData meta;
  meta.SetMetaData("Description", "benchmark");
  TStorageManager::Save(SaveItemsOf(std::vector<FileEntry*>{&top}), meta, target, nullptr, nullptr);
  return 0;
}

struct OutputFolder : IStorageContext {
  QString folder;
};

// Writes each stream into a file named by the entry's "info".
class FileReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  std::unique_ptr<QIODevice> CreateStream(int index, IStorageContext* context) override {
    const QString name = EntryNode().GetInfo().FirstChild("file").Text();
    auto file = std::make_unique<QFile>(dynamic_cast<OutputFolder*>(context)->folder + "/" +
                                        (name.isEmpty() ? QString::number(index) : name));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Exception("cannot create " + name);
    return file;
  }
};

int Load(const QString& source, const QString& folder) {
  QDir().mkpath(folder);
  for (const char* type : {"BenchTop", "BenchFiles"})
    TStorageEntryFactory::GetInstance().RegisterEntry(type, StorageEntryClass<FileReadEntry>());
  OutputFolder context;
  context.folder = folder;
  TStorageManager::Load(source, nullptr, &context);
  return 0;
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

int Resave(const QString& file, const QString& folder) {
  if (Load(file, folder) != 0) return 1;
  QFile small(folder + QStringLiteral("/small.txt"));
  if (!small.open(QIODevice::Append) || small.write("moms saldo\n") <= 0) return 1;
  small.close();
  QElapsedTimer wall;
  wall.start();
  const double cpu = CpuMs();
  const int result = Save(folder, file);
  std::printf("%lld %.1f\n", static_cast<long long>(wall.elapsed()), CpuMs() - cpu);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  try {
    if (args.size() == 5 && args[1] == "gen") return Generate(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() == 4 && args[1] == "save") return Save(args[2], args[3]);
    if (args.size() == 4 && args[1] == "load") return Load(args[2], args[3]);
    if (args.size() == 4 && args[1] == "gen-large") return GenerateLarge(args[2], args[3].toLongLong());
    if (args.size() == 4 && args[1] == "resave") return Resave(args[2], args[3]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: container_bench gen FOLDER COUNT SIZE | save FOLDER FILE | load FILE FOLDER |\n"
               "       gen-large FOLDER SIZE | resave FILE FOLDER\n");
  return 2;
}
