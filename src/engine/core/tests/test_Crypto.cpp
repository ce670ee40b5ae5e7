/*
 * Pins SHA-256, Base64 and AES-256 to known answers, then runs nettle's RSA with the engine's
 * random callback as its source. Small helpers turn hex or text into Data, so that expected and
 * actual bytes compare directly. The AES tests build on EncryptBlock, which also serves to forge
 * ciphertexts whose decrypted padding is wrong. The RSA tests pass messages through Encrypt and
 * Decrypt, first with a generated key pair and then against the openssl command line, exchanging
 * files in a temporary directory.
 */
#include <gtest/gtest.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/Crypto.h"
#include "engine/core/Random.h"

namespace {

using Crypto::Data;

// Reads two digits per byte. An odd last digit is ignored, so "0a1" gives the single byte 10, and
// a pair that does not start with a hex digit makes stoul throw.
Data FromHex(const std::string& hex) {
  Data bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Data FromText(const std::string& text) { return Data(text.begin(), text.end()); }

// Takes its first argument by value, so the caller's data stays as it was.
Data Concat(Data a, const Data& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Crypto, SHA256KnownAnswers) {
  // FIPS 180-2, appendix B, and the digest of the empty message.
  EXPECT_EQ(Crypto::SHA256(FromText("abc")),
            FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // These 56 bytes fit one 64-byte block, but the marker byte and the 8-byte length do not fit
  // after them, so the padding spills into a second block.
  EXPECT_EQ(Crypto::SHA256(FromText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            FromHex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  EXPECT_EQ(Crypto::SHA256(Data(1000000, 'a')),
            FromHex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
  EXPECT_EQ(Crypto::SHA256({}),
            FromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Crypto, Base64KnownAnswers) {
  // RFC 4648, section 10, plus the two characters past "z9".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  // The last case reaches the end of the alphabet: FB FF splits into the six-bit values 62, 63 and
  // 60, which are "+", "/" and "8", and one "=" fills the group.
  for (const auto& [data, text] : cases) {
    EXPECT_EQ(Crypto::Base64Encode(FromText(data)), FromText(text)) << text;
  }
}

const Data kFips197Key =
    FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Data kSp80038aKey =
    FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Data kSp80038aPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Data kSp80038aCipher = FromHex(
    "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
    "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");

// The ciphertext of one whole block, without the padding block that follows it.
Data EncryptBlock(const Data& block, const Data& key) {
  Data out;
  // EXPECT is used because googletest's ASSERT macros need a function that returns void. The block
  // must be 16 bytes long: its padding then fills a second block, which makes 32 bytes.
  EXPECT_TRUE(Crypto::AES256Encrypt(block, key, out));
  EXPECT_EQ(out.size(), 32u);
  return Data(out.begin(), out.begin() + 16);
}

TEST(Crypto, AES256KnownAnswers) {
  // FIPS-197, appendix C.3.
  EXPECT_EQ(EncryptBlock(FromHex("00112233445566778899aabbccddeeff"), kFips197Key),
            FromHex("8ea2b7ca516745bfeafc49904b496089"));

  // SP 800-38A, F.1.5 (ECB-AES256): blocks are encrypted on their own, then a whole padding
  // block of 16 bytes of value 16 follows.
  Data out;
  ASSERT_TRUE(Crypto::AES256Encrypt(kSp80038aPlain, kSp80038aKey, out));
  // Blocks do not influence each other, so the padding block encrypts to the same bytes here as at
  // the end of the longer message.
  const Data padding = EncryptBlock(Data(16, 16), kSp80038aKey);
  EXPECT_EQ(out, Concat(kSp80038aCipher, padding));

  Data plain;
  ASSERT_TRUE(Crypto::AES256Decrypt(out, kSp80038aKey, plain));
  EXPECT_EQ(plain, kSp80038aPlain);
}

TEST(Crypto, AES256PadsEveryLengthAndRoundTrips) {
  // Zero to 48 bytes covers empty input, partial blocks and the exact multiples 16, 32 and 48.
  for (std::size_t length = 0; length <= 48; ++length) {
    Data message(length);
    // Steps of 7, an odd number, do not repeat within 256 bytes, so a moved or lost byte changes
    // the message.
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Data encrypted, decrypted;
    ASSERT_TRUE(Crypto::AES256Encrypt(message, kFips197Key, encrypted));
    // Padding is added even when the length is already a multiple of 16: 15 bytes become 16, but
    // 16 become 32.
    EXPECT_EQ(encrypted.size(), (length / 16 + 1) * 16) << length;
    ASSERT_TRUE(Crypto::AES256Decrypt(encrypted, kFips197Key, decrypted));
    EXPECT_EQ(decrypted, message);
  }
}

TEST(Crypto, AES256RefusesBadKeysAndCiphertexts) {
  // One output buffer goes through all the refused calls and is compared at the end, because a
  // refused call must not touch it.
  const Data untouched = FromText("unchanged");
  Data out = untouched;
  // 31 and 33 sit right beside the accepted 32. A 16-byte key is legal for AES-128 but not here.
  for (std::size_t keySize : {0, 16, 31, 33}) {
    EXPECT_FALSE(Crypto::AES256Encrypt(FromText("x"), Data(keySize, 1), out)) << keySize;
    // The ciphertext has a valid length, so the key size alone can cause the refusal.
    EXPECT_FALSE(Crypto::AES256Decrypt(Data(16), Data(keySize, 1), out)) << keySize;
  }
  // Even an empty message encrypts to 16 bytes, so an empty ciphertext is refused just like
  // lengths that are not a multiple of 16.
  EXPECT_FALSE(Crypto::AES256Decrypt({}, kFips197Key, out));
  EXPECT_FALSE(Crypto::AES256Decrypt(Data(17), kFips197Key, out));
  EXPECT_FALSE(Crypto::AES256Decrypt(Data(31), kFips197Key, out));

  // Blocks whose last decrypted byte no encrypting side writes.
  for (std::uint8_t last : {0, 17, 32, 255}) {
    // EncryptBlock makes a well-formed ciphertext that decrypts to this block, so the refusal can
    // come only from its last byte. That byte is the padding length and must be 1 to 16; 0 and 17
    // lie just outside.
    Data block(16, 5);
    block[15] = last;
    EXPECT_FALSE(Crypto::AES256Decrypt(EncryptBlock(block, kFips197Key), kFips197Key, out))
        << int{last};
  }
  EXPECT_EQ(out, untouched);

  // A whole block of padding is accepted and leaves nothing; the padding bytes before the last
  // are not examined.
  Data block(16, 9);
  block[15] = 16;
  ASSERT_TRUE(Crypto::AES256Decrypt(EncryptBlock(block, kFips197Key), kFips197Key, out));
  EXPECT_TRUE(out.empty());
  // A padding length of 5 leaves 16 - 5 = 11 bytes, although the four bytes before the last are 9
  // and not 5.
  block[15] = 5;
  ASSERT_TRUE(Crypto::AES256Decrypt(EncryptBlock(block, kFips197Key), kFips197Key, out));
  EXPECT_EQ(out, Data(11, 9));
}

// An RSA key pair held by nettle.
class RsaKeys {
 public:
  // Both structures hold big numbers that must be initialized before nettle uses them and cleared
  // afterwards, which the destructor does.
  RsaKeys() {
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
  }
  ~RsaKeys() {
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
  }
  // A copy would share the numbers' storage, and two destructors would free it twice.
  RsaKeys(const RsaKeys&) = delete;
  RsaKeys& operator=(const RsaKeys&) = delete;

  rsa_public_key pub;
  rsa_private_key priv;
};

// PKCS#1 v1.5 with the engine's random source for the padding, as the key challenge does.
Data Encrypt(const rsa_public_key& key, const Data& message) {
  mpz_t cipher;
  mpz_init(cipher);
  // Returns 1 on success. The padding takes at least 11 bytes, so the message may be at most
  // key.size - 11 bytes long.
  EXPECT_EQ(
      rsa_encrypt(&key, nullptr, Crypto::NettleRandom, message.size(), message.data(), cipher), 1);
  // The output has the fixed width of the modulus. A smaller number gets leading zero bytes, which
  // other implementations expect.
  Data bytes(key.size);
  nettle_mpz_get_str_256(bytes.size(), bytes.data(), cipher);
  mpz_clear(cipher);
  return bytes;
}

Data Decrypt(const rsa_private_key& key, const Data& cipherBytes) {
  mpz_t cipher;
  mpz_init(cipher);
  nettle_mpz_set_str_256_u(cipher, cipherBytes.size(), cipherBytes.data());
  Data message(key.size);
  // Goes in as the room available and comes back as the length of the message, to which the buffer
  // is then cut.
  std::size_t length = message.size();
  EXPECT_EQ(rsa_decrypt(&key, &length, message.data(), cipher), 1);
  mpz_clear(cipher);
  message.resize(length);
  return message;
}

Data RandomBytes(std::size_t size) {
  Data bytes(size);
  Sys::GenRandomBytes(bytes.data(), bytes.size());
  return bytes;
}

TEST(Crypto, RsaKeyGenerationWithTheEngineRandomSource) {
  RsaKeys keys;
  // The exponent has to be set before the call, because the final argument 0 tells nettle to use
  // this one instead of choosing its own.
  mpz_set_ui(keys.pub.e, 65537);
  ASSERT_EQ(rsa_generate_keypair(&keys.pub, &keys.priv, nullptr, Crypto::NettleRandom, nullptr,
                                 nullptr, 1024, 0),
            1);
  // A 1024-bit key is 128 bytes and carries at most 117, so 100 bytes fit.
  const Data message = RandomBytes(100);
  Data first = Encrypt(keys.pub, message);
  EXPECT_EQ(Decrypt(keys.priv, first), message);
  EXPECT_NE(Encrypt(keys.pub, message), first) << "the padding is random";
}

// Interoperates with OpenSSL's PKCS#1 v1.5 in both directions, with the 245-byte challenge that a
// 2048-bit key carries.
class OpenSslInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the tool the test is skipped before a directory exists. dir_ then stays empty and
    // TearDown has nothing to delete.
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
    char pattern[] = "/tmp/corvex-rsa-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                    Path("key.pem")));
    // The traditional form is the bare PKCS#1 structure, which is what rsa_keypair_from_der
    // parses.
    ASSERT_TRUE(Run("openssl rsa -in " + Path("key.pem") + " -outform DER -traditional -out " +
                    Path("key.der")));
    Data der = ReadFile("key.der");
    // The limit of 0 accepts a key of any size.
    ASSERT_EQ(rsa_keypair_from_der(&keys_.pub, &keys_.priv, 0, der.size(), der.data()), 1);
  }
  void TearDown() override {
    // The check keeps rm from running when no directory was made.
    if (!dir_.empty()) Run("rm -rf " + dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // True when the shell reports exit status 0. Error output is discarded, so a failure shows only
  // through the result.
  static bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }
  // A file that cannot be opened reads as empty data, which then fails the caller's comparison.
  Data ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The stream closes when the function returns, so the bytes are in the file before openssl is
  // started.
  void WriteFile(const std::string& name, const Data& data) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  // Builds the command without running it. The file names are relative to the test's directory,
  // and the padding mode must match the one nettle uses.
  std::string PkeyUtl(const std::string& operation, const std::string& in,
                      const std::string& out) const {
    return "openssl pkeyutl " + operation + " -inkey " + Path("key.pem") +
           " -pkeyopt rsa_padding_mode:pkcs1 -in " + Path(in) + " -out " + Path(out);
  }

  std::string dir_;
  RsaKeys keys_;
};

TEST_F(OpenSslInterop, NettleEncryptsForOpenSsl) {
  // A 2048-bit modulus is 256 bytes, and less 11 for the padding that leaves 245, the largest
  // message this key can take.
  const Data challenge = RandomBytes(245);
  WriteFile("cipher.bin", Encrypt(keys_.pub, challenge));
  ASSERT_TRUE(Run(PkeyUtl("-decrypt", "cipher.bin", "plain.bin")));
  EXPECT_EQ(ReadFile("plain.bin"), challenge);
}

TEST_F(OpenSslInterop, OpenSslEncryptsForNettle) {
  const Data challenge = RandomBytes(245);
  WriteFile("plain.bin", challenge);
  ASSERT_TRUE(Run(PkeyUtl("-encrypt", "plain.bin", "cipher.bin")));
  // The key pair came from the same PEM file, so nettle's private half opens what openssl
  // encrypted.
  EXPECT_EQ(Decrypt(keys_.priv, ReadFile("cipher.bin")), challenge);
}

}  // namespace
