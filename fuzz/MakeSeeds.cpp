// Writes the fuzzers' seed inputs from a storage file the programs made (fuzz/make-seeds.sh):
//   make_fuzz_seeds FILE NAME FOLDER
// FOLDER/check_storage_file/NAME    the file itself
// FOLDER/metadata/NAME-comment      its archive comment as stored (scrambled)
// FOLDER/metadata/NAME-plain        the same metadata as plain text
// FOLDER/storage_index/NAME         its index
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "platform/Exception.h"
#include "platform/text/Windows1252.h"
#include "server/storage/ZipStorage.h"

namespace {

using namespace jov;

// The container's own reader keeps the index to itself; the seeds need its bytes.
class SeedSource : public TZipStorage {
 public:
  explicit SeedSource(const QString& fileName) { Open(fileName); }
  QByteArray Index() {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    zip_->ExtractToStream(buffer, QStringLiteral("index.xml"));
    return buffer.buffer();
  }
};

void Write(const QString& folder, const QString& name, const QByteArray& bytes) {
  QDir().mkpath(folder);
  QFile file(folder + '/' + name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw Exception("cannot write " + file.fileName());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FILE NAME FOLDER\n");
    return 2;
  }
  const QString& fileName = args[1];
  const QString& name = args[2];
  const QString& folder = args[3];
  try {
    SeedSource source(fileName);
    if (source.GetStatus() != TStorageFileStatus::Ok) throw Exception("not a storage file: " + fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw Exception("cannot read " + fileName);
    Write(folder + "/check_storage_file", name, file.readAll());
    Write(folder + "/metadata", name + "-comment", ToWindows1252(source.GetMetaData().GetText()));
    Write(folder + "/metadata", name + "-plain", ToWindows1252(source.GetMetaData().GetPlainText()));
    Write(folder + "/storage_index", name, source.Index());
  } catch (const Exception& e) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", qPrintable(e.Message()));
    return 1;
  }
  return 0;
}
