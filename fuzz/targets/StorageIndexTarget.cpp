// The index of a storage file is read from whatever file a user opens: parsing and building the
// read-entry tree must take every input, and a parsed index must save to a document that parses again.
#include "fuzz/FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/storage/StorageEntryFactory.h"

namespace {

using namespace jov;

class AnyEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;

 protected:
  void ReadProperties(XmlElement infoNode) override {
    for (const XmlElement& e : infoNode.Children()) (void)e.Text();
  }
};

void Walk(const TXMLEntryList& list, int depth) {
  for (int i = 0; i < list.Count(); ++i) {
    const TXMLEntryType entry = list.Entry(i);
    (void)entry.GetType();
    (void)entry.GetDescr();
    if (entry.ItemNames().isEmpty()) std::abort();  // at least the single-name fallback
    if (depth < 64) Walk(entry.GetChildren(), depth + 1);
  }
}

}  // namespace

int jov::fuzz::StorageIndex(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    TStorageEntryFactory::GetInstance().RegisterEntry(QStringLiteral("T"), StorageEntryClass<AnyEntry>());
    return true;
  }();
  (void)registered;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TXMLFileType index;
  try {
    index = GetFileIndex(bytes);
  } catch (const EXmlError&) {
    return 0;
  }
  TStorageMetaData metaData;
  for (int i = 0; i < index.Count(); ++i) {
    auto entry = TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(i), &metaData);
    if (entry) {
      entry->BeginRead(nullptr);
      entry->EndRead(nullptr);
    }
  }
  Walk(index, 0);
  try {
    (void)GetFileIndex(index.Save());
  } catch (const EXmlError&) {
    std::abort();
  }
  return 0;
}
