/*
 * Checks the MD5 helpers against published digests, through one table that serves both the
 * hexadecimal and the folded 32-bit form. Further tests cover appending to existing text,
 * truncation and input containing zero bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "engine/core/Md5.h"

namespace {

struct KnownAnswer {
  std::string message;
  std::string digest;  // RFC 1321, appendix A.5
  // The XOR of the four digest words. For "abc": 0x98500190 ^ 0xb04fd23c ^ 0x7d3f96d6 ^ 0x727fe128
  // = 0x275fa452.
  std::uint32_t folded;
};

const KnownAnswer kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", 0x3b75655e},
    {"a", "0cc175b9c0f1b6a831c399e269772661", 0x927c8494},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", 0x275fa452},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", 0x11b4777d},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", 0x809ff215},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f", 0xdef32339},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", 0xa35140f1},
};

// The table is in lower case but the function writes upper case.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(Md5, HexStringMatchesTheRfcSuite) {
  for (const KnownAnswer& answer : kRfc1321Suite) {
    // The function appends, so the buffer must start as an empty string. It holds 32 digits and
    // the terminator.
    char text[33] = "";
    Com_MD5HexString(answer.message.data(), answer.message.size(), text, sizeof(text));
    EXPECT_EQ(text, Upper(answer.digest)) << answer.message;
  }
}

TEST(Md5, Fold32XorsTheLittleEndianWords) {
  for (const KnownAnswer& answer : kRfc1321Suite) {
    EXPECT_EQ(Com_MD5Fold32(answer.message.data(), answer.message.size()), answer.folded)
        << answer.message;
  }
}

TEST(Md5, HexStringAppendsWithinTheBuffer) {
  char text[64] = "sock-";
  Com_MD5HexString("abc", 3, text, sizeof(text));
  EXPECT_STREQ(text, "sock-900150983CD24FB0D6963F7D28E17F72");

  // Eleven bytes hold "id", eight digits and the terminator. The rest of the digest is dropped.
  char small[11] = "id";
  Com_MD5HexString("abc", 3, small, sizeof(small));
  EXPECT_STREQ(small, "id90015098");
}

TEST(Md5, EmbeddedZeroBytesAreData) {
  // The explicit length, not the zero byte, ends the input.
  const char bytes[] = {'a', '\0', 'b'};
  char withZero[33] = "", withoutZero[33] = "";
  Com_MD5HexString(bytes, sizeof(bytes), withZero, sizeof(withZero));
  Com_MD5HexString("ab", 2, withoutZero, sizeof(withoutZero));
  EXPECT_STRNE(withZero, withoutZero);
}

}  // namespace
