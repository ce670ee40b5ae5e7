/*
 * Turns a table of byte frequencies into a fixed Huffman code. GrowMessageTree feeds an adaptive
 * tree each byte value as often as the table says, and CodeFromTree then flattens a grown tree
 * into lookup tables: codes per byte, one symbol per window, and runs of symbols per window. The
 * run table is read out of the single-symbol table, so that one has to be complete first.
 */
#include "engine/network/HuffmanCode.h"

#include <cstddef>

namespace Huff {

// Occurrences of each byte value in recorded game traffic, 16 values per row.
// clang-format off
const std::array<int32_t, kSymbols> kMessageByteFrequencies = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};
// clang-format on

void GrowMessageTree(huffTree_t* tree) {
  Huff_InitTree(tree);
  // The order of adding shapes the tree as much as the counts do, since ties are broken by the
  // ranks at that moment. Mixing the symbols would give other codes.
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    for (int32_t i = 0; i < kMessageByteFrequencies[std::size_t(symbol)]; ++i) {
      Huff_AddSymbol(tree, symbol);
    }
  }
}

// Needs a leaf for every byte value, as leafOf is used as an index untested. On false the tables
// are only partly filled.
bool CodeFromTree(const huffTree_t& tree, HuffmanCode& code) {
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    uint32_t bits = 0;
    int length = 0;
    for (int child = tree.leafOf[symbol], parent = tree.nodes[child].parent; parent != kNone;
         child = parent, parent = tree.nodes[parent].parent) {
      // The climb meets the step nearest the root last, so that step ends in bit 0. The path 1, 0,
      // 0 from the root is met as 0, 0, 1 and gives bits 001 with length 3.
      bits = (bits << 1) | (tree.nodes[parent].right == child ? 1u : 0u);
      ++length;
    }
    if (length > HuffmanCode::kMaxCodeBits) return false;
    code.codeBits[std::size_t(symbol)] = uint16_t(bits);
    code.codeLength[std::size_t(symbol)] = uint8_t(length);
  }

  for (uint32_t window = 0; window < HuffmanCode::kDecodeEntries; ++window) {
    int node = tree.root;
    int length = 0;
    while (tree.nodes[node].symbol == kInternalSymbol) {
      // Also catches an NYT leaf that lies too deep, which the loop over byte values does not look
      // at.
      if (length == HuffmanCode::kMaxCodeBits) return false;
      node = (window >> length) & 1 ? tree.nodes[node].right : tree.nodes[node].left;
      ++length;
    }
    // A code shorter than the window fills every entry that shares its low bits: 3 bits fill 2^8 =
    // 256 entries. Symbol 65 with length 6 is stored as 65 + 6 * 512 = 3137.
    code.decode[window] = uint16_t(tree.nodes[node].symbol | (length << HuffmanCode::kLengthShift));
  }

  for (uint32_t window = 0; window <= HuffmanCode::kRunMask; ++window) {
    uint32_t run = 0;
    int count = 0;
    int used = 0;
    while (count < HuffmanCode::kRunSymbols) {
      uint16_t entry = code.decode[(window >> used) & HuffmanCode::kDecodeMask];
      int symbol = entry & HuffmanCode::kSymbolMask;
      int length = entry >> HuffmanCode::kLengthShift;
      // Only codes whose bits all lie in the window are known.
      if (symbol == kNytSymbol || used + length > HuffmanCode::kRunBits) break;
      run |= uint32_t(symbol) << (8 * count);
      ++count;
      used += length;
    }
    code.runSymbols[window] = run;
    // Codes of 5, 5 and 4 bits give a run of two, as the third would end at bit 14 of 12; the
    // shape is 2 + 10 * 8 = 82. The largest, 4 + 12 * 8 = 100, fits the byte.
    code.runShape[window] = uint8_t(count | used << HuffmanCode::kRunBitsShift);
  }
  return true;
}

}  // namespace Huff
