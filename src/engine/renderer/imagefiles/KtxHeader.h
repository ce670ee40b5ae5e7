// The fixed start of a Khronos KTX 1.1 file, shared by the reader and the texture export: the
// identifier, then 13 words, the first of them the endianness word, which reads 0x04030201 in the
// byte order the file was written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KtxHeader {

constexpr std::uint8_t kIdentifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '1',
                                          '1',  0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kEndianness = 0x04030201;
// The identifier and the 13 words.
constexpr std::size_t kSize = 64;

}  // namespace KtxHeader
