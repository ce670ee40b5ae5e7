/*
 * Wraps nettle's AES-256, SHA-256 and Base64 calls so that callers pass and receive whole byte
 * vectors. The two AES functions mirror each other: one appends the padding that the other reads
 * from the last byte and strips. Both build their result in a local vector and move it into out as
 * the last step.
 */
#include "engine/core/Crypto.h"

#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/nettle-types.h>
#include <nettle/sha2.h>

#include <type_traits>
#include <utility>

#include "engine/core/Random.h"

namespace Crypto {

static_assert(kAES256KeySize == AES256_KEY_SIZE);
static_assert(kAESBlockSize == AES_BLOCK_SIZE);
static_assert(kSHA256DigestSize == SHA256_DIGEST_SIZE);

bool AES256Encrypt(Data data, const Data& key, Data& out) {
  if (key.size() != kAES256KeySize) return false;
  aes256_ctx context;
  aes256_set_encrypt_key(&context, key.data());
  // Whole blocks gain another full block, so the last byte is a count in every case: 16 bytes grow
  // to 32 with padding 16, 20 bytes to 32 with padding 12.
  std::size_t padding = kAESBlockSize - data.size() % kAESBlockSize;
  data.resize(data.size() + padding, static_cast<std::uint8_t>(padding));
  Data encrypted(data.size());
  // nettle's ECB: every block on its own, as the wire format wants.
  aes256_encrypt(&context, data.size(), encrypted.data(), data.data());
  out = std::move(encrypted);
  return true;
}

bool AES256Decrypt(Data data, const Data& key, Data& out) {
  if (key.size() != kAES256KeySize || data.empty() || data.size() % kAESBlockSize != 0) {
    return false;
  }
  aes256_ctx context;
  aes256_set_decrypt_key(&context, key.data());
  Data decrypted(data.size());
  aes256_decrypt(&context, data.size(), decrypted.data(), data.data());
  std::size_t padding = decrypted.back();
  // At least one block is present, so a count up to 16 cannot exceed the size.
  if (padding == 0 || padding > kAESBlockSize) return false;
  decrypted.resize(decrypted.size() - padding);
  out = std::move(decrypted);
  return true;
}

Data SHA256(const Data& data) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, data.size(), data.data());
  Data digest(kSHA256DigestSize);
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

Data Base64Encode(const Data& data) {
  Data text(BASE64_ENCODE_RAW_LENGTH(data.size()));
  base64_encode_raw(reinterpret_cast<char*>(text.data()), data.size(), data.data());
  return text;
}

void NettleRandom(void* /*context*/, std::size_t length, std::uint8_t* dst) {
  Sys::GenRandomBytes(dst, length);
}

static_assert(std::is_same_v<decltype(&NettleRandom), nettle_random_func*>);

}  // namespace Crypto
