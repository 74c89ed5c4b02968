#pragma once

// Private to shared/storage.

#include <zlib.h>
#include <QByteArray>
#include <QRandomGenerator>
#include <array>
#include <cstddef>
#include <cstring>

namespace jov {

// The traditional zip encryption (the zip format's "ZipCrypto").
class TraditionalCipher {
 public:
  static constexpr size_t kHeaderSize = 12;

  explicit TraditionalCipher(const QByteArray& password) : table_(get_crc_table()) {
    for (const char c : password) Update(static_cast<unsigned char>(c));
  }

  // The random header, whose last byte lets a reader check the password against the CRC, in place.
  void EncryptHeader(unsigned char* header, quint32 crc) {
    std::array<quint32, 3> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    std::memcpy(header, random.data(), kHeaderSize - 1);
    header[kHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
    Encrypt(header, kHeaderSize);
  }
  void Encrypt(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = EncryptByte(data[i]);
  }
  // Whether an encrypted header checks against the CRC, as every reader can check it. (Some
  // writers check against the item's time instead, which only a reader that finds the item's data
  // descriptor flag takes.)
  bool HeaderChecksCrc(const unsigned char* header, quint32 crc) {
    unsigned char last = 0;
    for (size_t i = 0; i < kHeaderSize; ++i) last = DecryptByte(header[i]);
    return last == static_cast<unsigned char>(crc >> 24);
  }

 private:
  quint32 Crc(quint32 crc, unsigned char byte) const {
    return static_cast<quint32>(table_[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
  }
  void Update(unsigned char plain) {
    keys_[0] = Crc(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  unsigned char KeyByte() const {
    const quint32 temp = (keys_[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
  }
  unsigned char EncryptByte(unsigned char plain) {
    const auto cipher = static_cast<unsigned char>(plain ^ KeyByte());
    Update(plain);
    return cipher;
  }
  unsigned char DecryptByte(unsigned char cipher) {
    const auto plain = static_cast<unsigned char>(cipher ^ KeyByte());
    Update(plain);
    return plain;
  }

  const z_crc_t* table_;
  std::array<quint32, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace jov
