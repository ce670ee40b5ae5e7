#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "engine/network/Huffman.h"
#include "engine/network/HuffmanCode.h"
#include "engine/network/Message.h"
#include "engine/network/tests/MessageTree.h"

namespace {

// The path bits of a tree node, root end first.
std::vector<int> PathOf(const huffTree_t& tree, int node) {
  uint8_t buffer[Huff::kMaxNodes / 8 + 1] = {};
  HuffBitCursor out{buffer, sizeof(buffer) * 8, 0, false};
  Huff_EmitPath(tree, node, out);
  std::vector<int> bits;
  for (int64_t i = 0; i < out.cursor; ++i) bits.push_back((buffer[i >> 3] >> (i & 7)) & 1);
  return bits;
}

std::vector<int> CodeOf(const huffTree_t& tree, int symbol) {
  return PathOf(tree, tree.leafOf[symbol]);
}

int Depth(const huffTree_t& tree, int node) {
  int depth = 0;
  for (int n = tree.nodes[node].parent; n != Huff::kNone; n = tree.nodes[n].parent) ++depth;
  return depth;
}

TEST(HuffmanTree, SmallTreeSwapsLeaderAndNodeUnderOneParent) {
  // After "a" and "b" the root holds [internal [NYT, b], a]; adding "c" increments the internal
  // node whose block leader is its right-hand sibling "a", so the two change places.
  huffTree_t tree;
  Huff_InitTree(&tree);
  EXPECT_TRUE(CodeOf(tree, Huff::kNytSymbol).empty());
  Huff_AddSymbol(&tree, 'a');
  Huff_AddSymbol(&tree, 'b');
  EXPECT_EQ(CodeOf(tree, 'a'), (std::vector<int>{1}));
  EXPECT_EQ(CodeOf(tree, 'b'), (std::vector<int>{0, 1}));
  Huff_AddSymbol(&tree, 'c');
  EXPECT_EQ(CodeOf(tree, 'a'), (std::vector<int>{0}));
  EXPECT_EQ(CodeOf(tree, 'b'), (std::vector<int>{1, 1}));
  EXPECT_EQ(CodeOf(tree, 'c'), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(CodeOf(tree, Huff::kNytSymbol), (std::vector<int>{1, 0, 0}));
  // The rank list stays ordered by weight from the NYT leaf up.
  int weight = -1;
  for (int n = tree.listHead; n != Huff::kNone; n = tree.nodes[n].next) {
    EXPECT_LE(weight, tree.nodes[n].weight);
    weight = tree.nodes[n].weight;
  }
  EXPECT_EQ(weight, 3);
}

TEST(HuffmanTree, StaticCodeHasTheKnownCodes) {
  const huffTree_t& tree = NetTest::GrownMessageTree();
  EXPECT_EQ(CodeOf(tree, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(CodeOf(tree, 255), (std::vector<int>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(CodeOf(tree, 97), (std::vector<int>{0, 0, 1, 1, 1, 1, 0, 0}));
  int nyt = tree.leafOf[Huff::kNytSymbol];
  EXPECT_EQ(Depth(tree, nyt), 11);
  for (int s = 0; s < Huff::kSymbols; ++s) {
    EXPECT_LE(Depth(tree, tree.leafOf[s]), 11) << s;
  }
  EXPECT_EQ(tree.nodesUsed, Huff::kMaxNodes);
  EXPECT_EQ(tree.nodes[tree.root].weight, 1053340);
}

TEST(HuffmanTree, CompiledCodeEqualsTheCodeOfALiveGrownTree) {
  auto live = std::make_unique<HuffmanCode>();
  ASSERT_TRUE(Huff::CodeFromTree(NetTest::GrownMessageTree(), *live));
  EXPECT_EQ(live->codeBits, messageHuffmanCode.codeBits);
  EXPECT_EQ(live->codeLength, messageHuffmanCode.codeLength);
  EXPECT_EQ(live->decode, messageHuffmanCode.decode);
  EXPECT_EQ(live->runSymbols, messageHuffmanCode.runSymbols);
  EXPECT_EQ(live->runShape, messageHuffmanCode.runShape);
}

TEST(HuffmanTree, TablesReproduceTheTrees) {
  const HuffmanCode& code = messageHuffmanCode;
  const huffTree_t& tree = NetTest::GrownMessageTree();
  for (int s = 0; s <= Huff::kNytSymbol; ++s) {
    std::vector<int> path = CodeOf(tree, s);
    if (s < Huff::kSymbols) {
      ASSERT_EQ(code.codeLength[size_t(s)], path.size()) << s;
      for (size_t i = 0; i < path.size(); ++i) {
        ASSERT_EQ((code.codeBits[size_t(s)] >> i) & 1, path[i]) << s;
      }
    }
    // Every window that starts with the code decodes to the symbol through the tree.
    uint32_t window = 0;
    for (size_t i = 0; i < path.size(); ++i) window |= uint32_t(path[i]) << i;
    uint8_t bytes[4] = {uint8_t(window), uint8_t(window >> 8), 0, 0};
    HuffBitCursor in{bytes, 32, 0, false};
    int leaf = Huff_WalkToLeaf(tree, in);
    ASSERT_EQ(tree.nodes[leaf].symbol, s);
    ASSERT_EQ(in.cursor, int64_t(path.size()));
    uint16_t entry = code.decode[window];
    EXPECT_EQ(entry & HuffmanCode::kSymbolMask, s);
    EXPECT_EQ(entry >> HuffmanCode::kLengthShift, int(path.size()));
  }
}

// A message over its own storage, for whole-message coding.
struct Packet {
  explicit Packet(std::vector<uint8_t> bytes, size_t capacity = 2048) : storage(capacity) {
    std::copy(bytes.begin(), bytes.end(), storage.begin());
    MSG_Init(&msg, storage.data(), int(capacity));
    msg.cursize = int(bytes.size());
  }
  std::vector<uint8_t> Bytes() const {
    return std::vector<uint8_t>(storage.begin(), storage.begin() + msg.cursize);
  }
  std::vector<uint8_t> storage;
  msg_t msg;
};

std::vector<uint8_t> WithHeader(const std::vector<uint8_t>& body) {
  const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 'c', 'o', 'n', 'n', 'e', 'c', 't', ' '};
  std::vector<uint8_t> bytes(sizeof(header) + body.size());
  std::copy(std::begin(header), std::end(header), bytes.begin());
  std::copy(body.begin(), body.end(), bytes.begin() + sizeof(header));
  return bytes;
}

TEST(HuffCompress, KnownCodedForms) {
  struct Case {
    std::vector<uint8_t> body;
    std::vector<uint8_t> coded;
  };
  const Case cases[] = {
      // 65 goes out raw after the empty tree's empty NYT code, then a zero byte.
      {{65}, {0, 1, 130, 0}},
      // 97 raw, then 97 as the bit 1, then 98 as the NYT code 0 and its raw bits.
      {{97, 97, 98}, {0, 3, 134, 25, 1}},
  };
  for (const Case& c : cases) {
    Packet packet(WithHeader(c.body));
    Huff_Compress(&packet.msg);
    EXPECT_FALSE(packet.msg.overflowed);
    EXPECT_EQ(packet.Bytes(), WithHeader(c.coded));
  }
}

TEST(HuffCompress, LengthGoesFirstHighByteFirst) {
  Packet packet(WithHeader(std::vector<uint8_t>(500, 'x')));
  Huff_Compress(&packet.msg);
  EXPECT_EQ(packet.storage[12], 1);
  EXPECT_EQ(packet.storage[13], 244);
  EXPECT_EQ(std::vector<uint8_t>(packet.storage.begin(), packet.storage.begin() + 12),
            WithHeader({}));
}

TEST(HuffCompress, RoundTripsRandomMessages) {
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    size_t length = 13 + random() % (1400 - 13 + 1);
    std::vector<uint8_t> bytes(length);
    // Mix skewed text-like runs with uniform noise.
    int alphabet = 1 + int(random() % 256);
    for (uint8_t& b : bytes) b = uint8_t(random() % unsigned(alphabet));
    Packet packet(bytes, 4096);
    Huff_Compress(&packet.msg);
    ASSERT_FALSE(packet.msg.overflowed);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + 12, packet.storage.begin()));
    Huff_Decompress(&packet.msg);
    ASSERT_EQ(packet.Bytes(), bytes) << "round " << round;
  }
}

TEST(HuffCompress, CodedFormThatDoesNotFitLeavesTheMessageAlone) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(400);
  for (uint8_t& b : bytes) b = uint8_t(random());
  // Varied data codes to more than it was; the storage holds the plain form only.
  Packet packet(bytes, bytes.size());
  Huff_Compress(&packet.msg);
  EXPECT_TRUE(packet.msg.overflowed);
  EXPECT_EQ(packet.Bytes(), bytes);
  // Nor can a body longer than the 16-bit length field be coded.
  Packet huge(std::vector<uint8_t>(12 + 0x10000, 'a'), 12 + 0x10000 + 16);
  Huff_Compress(&huge.msg);
  EXPECT_TRUE(huge.msg.overflowed);
  EXPECT_EQ(huge.msg.cursize, 12 + 0x10000);
}

TEST(HuffDecompress, MissingCodedDataGivesZeroBytes) {
  Packet packet(WithHeader({0}));
  packet.storage[13] = 5;  // the count's low byte lies just past the received data
  packet.storage[14] = 0xAB;
  Huff_Decompress(&packet.msg);
  EXPECT_EQ(packet.msg.cursize, 12 + 5);
  EXPECT_EQ(packet.Bytes(), WithHeader({0, 0, 0, 0, 0}));
}

TEST(HuffDecompress, CountIsCutToTheStorage) {
  Packet packet(WithHeader({0xFF, 0xFF, 0x12}), 40);
  Huff_Decompress(&packet.msg);
  EXPECT_EQ(packet.msg.cursize, 40);
}

TEST(HuffDecompress, HostileBytesStayInsideTheStorage) {
  // Exactly-sized storage: any read or write past it is a sanitizer error.
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    size_t capacity = 13 + random() % 300;
    std::vector<uint8_t> storage(capacity);
    for (uint8_t& b : storage) b = uint8_t(random());
    msg_t msg;
    MSG_Init(&msg, storage.data(), int(capacity));
    msg.cursize = int(13 + random() % (capacity - 12));
    Huff_Decompress(&msg);
    EXPECT_LE(msg.cursize, int(capacity));
    EXPECT_GE(msg.cursize, 12);
  }
}

}  // namespace
