// The client's RSA key pair, which identifies the player to servers across connections: made once,
// kept in "pubkey" in the home path (owner-only, as nettle's key-pair S-expression), loaded at
// client start. Its modulus goes into every connect request. Main thread only.
#pragma once

#include <nettle/rsa.h>

#include <string>
#include <string_view>

// The pair from "pubkey" in the home path; a missing, empty or damaged file is replaced by a new
// pair. Failing to make or store one is fatal: the client cannot identify itself without it.
void CL_LoadRSAKeys();
// Makes a new pair and stores it in fileName under the home path.
void CL_GenerateRSAKeys(const std::string& fileName);
void CL_ClearRSAKeys();
// The public modulus as lower-case hexadecimal digits.
std::string CL_PublicKeyHex();
// Decrypts a number in hexadecimal encrypted to the pair's public key (PKCS#1 v1.5 padding, the
// private operation blinded) into at most maxLength bytes; false when it does not decrypt.
bool CL_DecryptWithKey(const std::string& ciphertextHex, std::size_t maxLength,
                       std::string& plaintext);

namespace Identity {

constexpr const char* kKeyFile = "pubkey";
constexpr unsigned kModulusBits = 2048;
constexpr unsigned long kPublicExponent = 65537;

// The records are initialised by the caller. False when nettle fails.
bool GenerateKeyPair(rsa_public_key& publicKey, rsa_private_key& privateKey);
bool SerializeKeyPair(const rsa_public_key& publicKey, const rsa_private_key& privateKey,
                      std::string& text);
// True when nettle takes the text as a key pair.
bool ParseKeyPair(std::string_view text, rsa_public_key& publicKey, rsa_private_key& privateKey);

}  // namespace Identity
