// Cipher, digest and encoding helpers on byte vectors, and the random source for RSA.
//
// The AES format (each 16-byte block encrypted on its own, padded with n bytes of value n) is what
// the remote console speaks on the wire, so it stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Crypto {

using Data = std::vector<std::uint8_t>;

constexpr std::size_t kAES256KeySize = 32;
constexpr std::size_t kAESBlockSize = 16;
constexpr std::size_t kSHA256DigestSize = 32;

// Pads data with n bytes of value n (1 to 16) and encrypts it block by block into out. False, with
// out untouched, when the key is not kAES256KeySize bytes.
bool AES256Encrypt(Data data, const Data& key, Data& out);

// Decrypts block by block into out and removes the padding. False, with out untouched, when the key
// is not kAES256KeySize bytes, the data is empty or not whole blocks, or the last byte is not a
// padding count the encrypting side could have written (1 to 16).
bool AES256Decrypt(Data data, const Data& key, Data& out);

Data SHA256(const Data& data);

// RFC 4648 Base64 with "=" padding and no line breaks, without a terminator.
Data Base64Encode(const Data& data);

// A nettle_random_func over Sys::GenRandomBytes, for nettle's RSA key generation and padding.
// The context is unused.
void NettleRandom(void* context, std::size_t length, std::uint8_t* dst);

}  // namespace Crypto
