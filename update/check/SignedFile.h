#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace jov {

// The bytes of a file, mapped read-only for the object's life; raises EServicePackRejected.
class MappedFile {
 public:
  explicit MappedFile(const QString& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* Data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
  size_t Size() const { return static_cast<size_t>(size_); }

 private:
  QFile file_;
  uchar* data_ = nullptr;
  qint64 size_ = 0;
};

// Checks the bytes against an Ed25519 signature under the public key (base64 of its 32 bytes);
// raises EServicePackRejected naming what was checked.
void VerifyEd25519(const MappedFile& file, const QByteArray& signature, const QString& publicKeyBase64,
                   const QString& what);

// Checks the file against a detached Ed25519 signature of its exact bytes (the 64 raw bytes in the
// signature file) under the public key; raises EServicePackRejected.
void VerifySignedFile(const QString& path, const QString& signaturePath, const QString& publicKeyBase64);

}  // namespace jov
