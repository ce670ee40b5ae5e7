// The static message code: two trees grown once from a fixed frequency table and never changed
// again, and the lookup tables that code through them.
//
// The trees are the reference; the tables are derived from them and produce the same bits, so
// messages code a whole byte per lookup instead of walking the tree bit by bit.
#pragma once

#include <array>
#include <cstdint>

#include "engine/network/Huffman.h"

namespace Huff {

// How often each byte value is added when the trees are grown (wire format: peers must agree).
extern const std::array<int32_t, kSymbols> kMessageByteFrequencies;

}  // namespace Huff

struct HuffmanCode {
  // The deepest leaf of the static tree (the NYT leaf) is 11 steps from the root.
  static constexpr int kMaxCodeBits = 11;
  static constexpr uint32_t kDecodeEntries = 1u << kMaxCodeBits;
  static constexpr uint32_t kDecodeMask = kDecodeEntries - 1;
  static constexpr int kLengthShift = 9;
  static constexpr uint16_t kSymbolMask = (1u << kLengthShift) - 1;

  huffTree_t encoder;
  huffTree_t decoder;
  // The path of each byte's leaf as stream bits: the step from the root is bit 0.
  std::array<uint16_t, Huff::kSymbols> codeBits;
  std::array<uint8_t, Huff::kSymbols> codeLength;
  // Indexed by the next kMaxCodeBits stream bits: symbol | (code length << kLengthShift).
  std::array<uint16_t, kDecodeEntries> decode;

  // Runs of up to kRunSymbols whole codes in the next kRunBits stream bits, for bulk decoding:
  // the bytes from bit 0 up, and the shape: the count (0 when the first code is the escape) and,
  // from kRunBitsShift up, the bits the run takes.
  static constexpr int kRunBits = 12;
  static constexpr int kRunSymbols = 4;
  static constexpr uint32_t kRunMask = (1u << kRunBits) - 1;
  static constexpr int kRunBitsShift = 3;
  static constexpr uint8_t kRunCountMask = (1u << kRunBitsShift) - 1;
  std::array<uint32_t, 1u << kRunBits> runSymbols;
  std::array<uint8_t, 1u << kRunBits> runShape;
};

// Builds the code on first use (thread-safe); it lives until exit.
const HuffmanCode& MSG_HuffmanCode();
// Builds the code now, so that the first message does not pay for it.
void MSG_BuildHuffmanTrees();
