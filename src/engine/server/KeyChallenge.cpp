/*
 * Draws random bytes, keeps them as the cleartext number and encrypts the same bytes to the given
 * modulus, so that both texts describe one message.
 */
#include "engine/server/KeyChallenge.h"

#include <gmp.h>
#include <nettle/rsa.h>

#include <cstdint>

#include "engine/core/Crypto.h"
#include "engine/core/Random.h"

namespace {

// The most a 2048-bit key takes with PKCS#1 v1.5 padding.
constexpr std::size_t kChallengeBytes = 245;
constexpr unsigned long kPublicExponent = 65537;

std::string Hex(const mpz_t number) {
  // The size may come out one digit too high and leaves room for sign and terminator, hence the
  // trim; leading zeros are lost, so bytes 00 0A give "a".
  std::string text(mpz_sizeinbase(number, 16) + 2, '\0');
  mpz_get_str(text.data(), 16, number);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

}  // namespace

KeyChallenge SV_GenerateKeyChallenge(const std::string& publicKeyHex) {
  KeyChallenge challenge;
  uint8_t bytes[kChallengeBytes];
  Sys::GenRandomBytes(bytes, sizeof(bytes));

  mpz_t message;
  mpz_init(message);
  mpz_import(message, sizeof(bytes), 1, 1, 0, 0, bytes);
  challenge.cleartext = Hex(message);
  mpz_clear(message);

  rsa_public_key key;
  rsa_public_key_init(&key);
  mpz_t encrypted;
  mpz_init(encrypted);
  // An empty, unreadable or too small modulus leaves result at 0 and the ciphertext at "0".
  if (!publicKeyHex.empty() && mpz_set_str(key.n, publicKeyHex.c_str(), 16) == 0) {
    mpz_set_ui(key.e, kPublicExponent);
    if (rsa_public_key_prepare(&key) != 0) {
      challenge.result =
          rsa_encrypt(&key, nullptr, Crypto::NettleRandom, sizeof(bytes), bytes, encrypted);
    }
  }
  challenge.ciphertext = Hex(encrypted);
  mpz_clear(encrypted);
  rsa_public_key_clear(&key);
  return challenge;
}
