// Writes one identity key for the tests of the executable, made once per build: making a key takes
// long under emulation, and only the key's own tests need a new one.
// Usage: write_test_key <output file>
#include <gmp.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/client/identity/IdentityKey.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  rsa_public_key publicKey;
  rsa_private_key privateKey;
  rsa_public_key_init(&publicKey);
  rsa_private_key_init(&privateKey);
  std::string text;
  const bool made = Identity::GenerateKeyPair(publicKey, privateKey) &&
                    Identity::SerializeKeyPair(publicKey, privateKey, text);
  rsa_public_key_clear(&publicKey);
  rsa_private_key_clear(&privateKey);
  if (!made) {
    std::fprintf(stderr, "%s: no key pair\n", argv[0]);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out ? 0 : 1;
}
