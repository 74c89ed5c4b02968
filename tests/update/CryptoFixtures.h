/*
 * Builds key material for the update tests with OpenSSL. One function makes a fresh self-signed EC
 * certificate and key for a local HTTPS server, handed to Qt as PEM. SigningKey is an Ed25519 key
 * pair that gives its raw public key and its signatures as bytes or base64. PkeyPtr frees EVP
 * keys. BioBytes copies a memory BIO and frees it, so a BIO passed to it must not be used
 * afterwards.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <memory>
#include <utility>

namespace jov::test {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Takes ownership of bio; the bytes are copied before the BIO is freed.
inline QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray bytes(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  return bytes;
}

// A self-signed certificate for localhost and 127.0.0.1, made afresh for each test.
inline std::pair<QSslCertificate, QSslKey> MakeLocalhostCertificate() {
  // A P-256 key, matching the QSsl::Ec type used when the key is handed to Qt.
  PkeyPtr key(EVP_EC_gen("P-256"));
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from one hour ago to one day ahead, so a small clock difference does not make it not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject, so the subject key identifier hash is computed
  // from its own key.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                   std::pair{NID_subject_key_identifier, "hash"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signed last, because the signature covers the extensions added above.
  X509_sign(cert, key.get(), EVP_sha256());
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, cert);
  X509_free(cert);
  BIO* keyBio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyBio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {QSslCertificate(BioBytes(certBio), QSsl::Pem), QSslKey(BioBytes(keyBio), QSsl::Ec, QSsl::Pem)};
}

// An Ed25519 key pair of a test publisher.
class SigningKey {
 public:
  // Each instance generates a new key, so keys differ between tests.
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

  // The raw public key in base64, as the "PublicKey" setting holds it.
  QByteArray PublicKeyBase64() const {
    // Ed25519 public keys are 32 bytes long.
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(length)).toBase64();
  }

  QByteArray SignBase64(const QByteArray& data) const { return Sign(data).toBase64(); }

  // The raw 64 bytes, as a detached signature file holds them.
  QByteArray Sign(const QByteArray& data) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
    // Ed25519 signatures are 64 bytes; the digest argument is null because Ed25519 signs the whole
    // message in one call rather than hashing it separately.
    unsigned char signature[64];
    size_t length = sizeof signature;
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<size_t>(data.size()));
    EVP_MD_CTX_free(context);
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(length));
  }

 private:
  PkeyPtr key_;
};

}  // namespace jov::test
