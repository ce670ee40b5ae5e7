/*
 * Hashes a whole buffer in one pass and reduces the 16-byte digest either to a 32-bit number or to
 * hexadecimal text. Both public functions take the digest from the same helper, and no state is
 * kept between calls.
 */
#include "engine/core/Md5.h"

#include <nettle/md5.h>

#include <array>

#include "engine/core/String.h"

namespace {

using Md5Digest = std::array<std::uint8_t, MD5_DIGEST_SIZE>;

Md5Digest Digest(const void* buffer, std::size_t length) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, length, static_cast<const std::uint8_t*>(buffer));
  Md5Digest digest;
  md5_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace

std::uint32_t Com_MD5Fold32(const void* buffer, std::size_t length) {
  Md5Digest digest = Digest(buffer, length);
  std::uint32_t folded = 0;
  for (std::size_t word = 0; word < 4; ++word) {
    const std::uint8_t* bytes = digest.data() + word * 4;
    // The bytes are assembled by shifts, so the result does not depend on the machine's byte
    // order: 01 02 00 00 becomes 0x0201.
    folded ^= static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
              static_cast<std::uint32_t>(bytes[2]) << 16 |
              static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  return folded;
}

void Com_MD5HexString(const void* buffer, std::size_t length, char* out, int outSize) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  Md5Digest digest = Digest(buffer, length);
  char hex[MD5_DIGEST_SIZE * 2 + 1];
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High half first, so the byte 0x3A becomes "3A".
    hex[i * 2] = kHexDigits[digest[i] >> 4];
    hex[i * 2 + 1] = kHexDigits[digest[i] & 0xF];
  }
  hex[MD5_DIGEST_SIZE * 2] = '\0';
  // Since this appends, out must hold a terminated string beforehand, even if an empty one.
  T_strcat(out, outSize, hex);
}
