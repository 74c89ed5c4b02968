// Storage-file comments come from any file a user opens: unscrambling and metadata parsing must take
// every input, and what they produce must survive writing and reading again.
#include "fuzz/FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/text/Windows1252.h"
#include "shared/storage/JOVCrypt.h"
#include "shared/storage/StorageMetaData.h"

int jov::fuzz::Metadata(const uint8_t* data, size_t size) {
  using namespace jov;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // Only hex digits reach the unscrambler, as in the metadata reader.
  QByteArray hex;
  for (char c : bytes)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.append(c);
  const QByteArray plain = UnscrambleHexText(hex);
  if (plain.size() != qMax<qsizetype>(0, hex.size() / 2 - 8)) std::abort();
  if (UnscrambleHexText(ScrambleText(bytes)) != bytes) std::abort();

  TStorageMetaData md;
  md.SetText(FromWindows1252(bytes));
  TStorageMetaData copy;
  copy.SetText(md.GetText());
  if (copy.Lines() != md.Lines()) std::abort();
  (void)md.GetCreated();
  (void)md.GetMetaData(QStringLiteral("DeklMode"));
  return 0;
}
