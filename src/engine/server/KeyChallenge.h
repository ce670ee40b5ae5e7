// The key challenge the sgame puts to a client: random bytes encrypted to the client's RSA key.
#pragma once

#include <string>

struct KeyChallenge {
  int result = 0;  // 1 when encrypted
  std::string cleartext;   // the random bytes as one big-endian hexadecimal number
  std::string ciphertext;  // hexadecimal
};

// publicKeyHex is the client's modulus in hexadecimal; the public exponent is 65537.
KeyChallenge SV_GenerateKeyChallenge(const std::string& publicKeyHex);
