// MD5 digests of whole buffers (RFC 1321), for names and checksums rather than security.
#pragma once

#include <cstddef>
#include <cstdint>

// The digest's four little-endian 32-bit words XORed together.
std::uint32_t Com_MD5Fold32(const void* buffer, std::size_t length);

// Appends the digest as 32 upper-case hexadecimal digits to the text already in out, which holds
// outSize bytes; the digits are cut to the room left.
void Com_MD5HexString(const void* buffer, std::size_t length, char* out, int outSize);
