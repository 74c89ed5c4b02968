#pragma once

// Write entries, read entries and container files shared by the storage container tests.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Exception.h"
#include "server/storage/ContainerPassword.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageMetaData.h"
#include "shared/storage/StorageTypes.h"

namespace jov::test {

// Another process that takes something (take gives true when it got it) and holds it until this
// object goes.
class OtherProcessHolding {
 public:
  explicit OtherProcessHolding(const std::function<bool()>& take) {
    int ready[2];
    int done[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(done), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(done[1]);  // else the child would never see the end of the pipe
      const char ok = take() ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(done[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char ok = '0';
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    close(ready[0]);
    release_ = done[1];
  }
  ~OtherProcessHolding() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }
  OtherProcessHolding(const OtherProcessHolding&) = delete;
  OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// A write entry with fixed streams and children; it can be told to fail at one step.
class TestWriteEntry : public IStorageWriteEntry, public IStorageParticipant {
 public:
  TestWriteEntry(QString type, QString descr, std::vector<QByteArray> streams = {})
      : type_(std::move(type)), descr_(std::move(descr)), streams_(std::move(streams)) {}

  std::vector<TestWriteEntry*> children;
  bool enabled = true;
  QString failAt;            // "stream", "properties", "children"
  qint64 startPosition = 0;  // where each handed stream is positioned
  QStringList* journal = nullptr;

  QString GetEntryType() override { return type_; }
  QString GetDescription() override { return descr_; }
  bool GetWriteEnabled() override { return enabled; }
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings& settings) override {
    next_ = 0;
    return GetNextStream(settings);
  }
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override {
    if (next_ >= streams_.size()) return nullptr;
    if (failAt == "stream" && next_ == streams_.size() - 1) throw Exception("stream failed in " + descr_);
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(streams_[next_++]);
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(std::min<qint64>(startPosition, buffer->size()));
    return buffer;
  }
  void WriteProperties(XmlElement infoNode, const TWriteSettings& settings) override {
    if (failAt == "properties") throw Exception("properties failed in " + descr_);
    infoNode.AddChild("file").SetText(settings.GetValue("FileName"));
  }
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& node, const TWriteSettings&) override {
    if (failAt == "children") throw Exception("children failed in " + descr_);
    for (TestWriteEntry* child : children) writer.WriteEntry(*child, node);
  }
  void BeginSave(IStorageWriter&) override {
    if (journal) journal->append("begin " + descr_);
  }
  void EndSave(IStorageWriter&) override {
    if (journal) journal->append("end " + descr_);
  }

 private:
  QString type_;
  QString descr_;
  std::vector<QByteArray> streams_;
  size_t next_ = 0;
};

// What the read entries received, by description and stream index; "-" for no stream.
struct ReadLog : IStorageContext {
  std::map<QString, std::vector<QByteArray>> streams;
  QStringList calls;
  QStringList failBegin;
  QStringList failEnd;
  QStringList nilStream;    // entries whose CreateStream gives no stream
  QStringList ownChildren;  // entries that read their children themselves (first child only)
};

class TestReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  QString Label() const { return EntryNode().GetDescr(); }
  static ReadLog& Log(IStorageContext* context) { return *dynamic_cast<ReadLog*>(context); }

  void BeginRead(IStorageContext* context) override {
    Log(context).calls << "begin " + Label();
    if (Log(context).failBegin.contains(Label())) throw Exception("begin failed in " + Label());
    TStorageReadEntry::BeginRead(context);
  }
  void EndRead(IStorageContext* context) override {
    Log(context).calls << "end " + Label();
    if (Log(context).failEnd.contains(Label())) throw Exception("end failed in " + Label());
    TStorageReadEntry::EndRead(context);
  }
  std::unique_ptr<QIODevice> CreateStream(int index, IStorageContext* context) override {
    Log(context).calls << QStringLiteral("create %1 %2").arg(Label()).arg(index);
    if (Log(context).nilStream.contains(Label())) return nullptr;
    return TStorageReadEntry::CreateStream(index, context);
  }
  void StreamRead(std::unique_ptr<QIODevice>& stream, int index, IStorageContext* context) override {
    Log(context).calls << QStringLiteral("read %1 %2 %3")
                              .arg(Label())
                              .arg(index)
                              .arg(stream ? QString::number(stream->pos()) : QStringLiteral("-"));
    Log(context).streams[Label()].push_back(stream ? stream->readAll() : QByteArray("-"));
  }
  bool ReadChildren(IStorageReader& reader, IStorageContext* context) override {
    if (!Log(context).ownChildren.contains(Label())) return false;
    if (GetCount() > 0) reader.ReadEntry(GetItem(0), context);
    return true;
  }
};

inline void RegisterTestEntries(const QStringList& types) {
  auto& factory = TStorageEntryFactory::GetInstance();
  for (const QString& type : types)
    if (!factory.IsRegistered(type)) factory.RegisterEntry(type, StorageEntryClass<TestReadEntry>());
}

// A container written by hand: the items in order, then the comment of metaData. The items named
// in undecryptable are encrypted with another password than the container's.
inline QString MakeContainer(const QString& path, const std::vector<std::pair<QString, QByteArray>>& items,
                             const TStorageMetaData& metaData = TStorageMetaData(),
                             const QStringList& undecryptable = {}) {
  auto zip = CreateZipFile();
  zip->Open(path, false);
  for (const auto& [name, data] : items) {
    zip->set_Password(undecryptable.contains(name) ? QStringLiteral("another password")
                                                   : ContainerPassword(metaData.GetPassword()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    zip->AddStream(buffer, name);
  }
  zip->set_Comment(metaData.GetText());
  zip->Close();
  return path;
}

// Every file below folder, as paths relative to it.
inline QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

}  // namespace jov::test
