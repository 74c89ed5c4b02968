/*
 * Checks a file against a detached Ed25519 signature with OpenSSL. VerifySignedFile reads the raw
 * signature, maps the checked file through MappedFile and hands both to VerifyEd25519.
 * VerifyEd25519 builds the public key from its base64 text and verifies the mapped bytes in one
 * call. Every failure raises EServicePackRejected: a file that cannot be opened or mapped, a wrong
 * signature length, a missing or unusable key, or a signature that does not match. The deleters
 * below free the OpenSSL objects on every exit, including these throws.
 */
#include "update/check/SignedFile.h"

#include <openssl/evp.h>

#include <QFileInfo>
#include <memory>

#include "update/check/ServicePackages.h"

namespace jov {
namespace {

// Deleters let unique_ptr release the OpenSSL key and context when VerifyEd25519 returns or
// throws.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

MappedFile::MappedFile(const QString& path) : file_(path) {
  if (!file_.open(QIODevice::ReadOnly)) throw EServicePackRejected(file_.errorString());
  size_ = file_.size();
  // An empty file is left unmapped, so data_ stays null and Data() points at an empty literal
  // instead; the verification then still gets a valid pointer with size 0.
  if (size_ > 0 && !(data_ = file_.map(0, size_)))
    throw EServicePackRejected(QStringLiteral("Cannot map \"%1\". %2").arg(path, file_.errorString()));
}

void VerifyEd25519(const MappedFile& file, const QByteArray& signature, const QString& publicKeyBase64,
                   const QString& what) {
  if (publicKeyBase64.isEmpty()) throw EServicePackRejected(QStringLiteral("No key to check updates with"));
  // A decoded key that is not the 32 bytes of a raw Ed25519 key makes EVP_PKEY_new_raw_public_key
  // return null, which the check below turns into a rejection.
  const QByteArray key = QByteArray::fromBase64(publicKeyBase64.toLatin1());
  std::unique_ptr<EVP_PKEY, PkeyFree> publicKey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
      static_cast<size_t>(key.size())));
  if (!publicKey)
    throw EServicePackRejected(QStringLiteral("The key to check updates with is not an Ed25519 key"));
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  // Pure Ed25519 takes the message in one call: the mapping spares a copy in memory.
  const bool valid =
      context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                       static_cast<size_t>(signature.size()), file.Data(), file.Size()) == 1;
  if (!valid) throw EServicePackRejected(QStringLiteral("The signature of %1 is wrong").arg(what));
}

void VerifySignedFile(const QString& path, const QString& signaturePath, const QString& publicKeyBase64) {
  QFile signatureFile(signaturePath);
  if (!signatureFile.open(QIODevice::ReadOnly)) throw EServicePackRejected(signatureFile.errorString());
  // Reading one byte more than needed is what catches a signature file that is too long. A 70-byte
  // file yields 65 bytes and is refused, and a 63-byte file yields 63. Only exactly 64 bytes pass.
  const QByteArray signature = signatureFile.read(65);
  if (signature.size() != 64)
    throw EServicePackRejected(QStringLiteral("\"%1\" is not an Ed25519 signature").arg(signaturePath));
  // Only the file name, not the folder, appears in the rejection message. The temporary MappedFile
  // stays mapped until VerifyEd25519 returns.
  VerifyEd25519(MappedFile(path), signature, publicKeyBase64, QFileInfo(path).fileName());
}

}  // namespace jov
