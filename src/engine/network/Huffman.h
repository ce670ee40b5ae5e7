// Adaptive Huffman coding (FGK): a code tree updated after every symbol, with an escape leaf (NYT,
// "not yet transmitted") for symbols the tree has not seen yet.
//
// Peers must grow identical trees, so the update step, tie-breaks included, is wire format: change
// nothing in Huff_AddSymbol without changing the protocol. Nodes and cells are pool indices.
#pragma once

#include <cstdint>

struct msg_t;

namespace Huff {

constexpr int kSymbols = 256;
constexpr int kNytSymbol = 256;       // the escape leaf
constexpr int kInternalSymbol = 257;  // an internal node
// The NYT leaf plus a leaf and an internal node for each byte value.
constexpr int kMaxNodes = 1 + 2 * kSymbols;
constexpr int kNone = -1;
// Size of the buffer that whole-message coding works in.
constexpr int kBufferSize = 65536;
// Whole-message coding leaves the first bytes of a packet (header and command word) plain.
constexpr int kPlainPrefix = 12;

}  // namespace Huff

struct huffNode_t {
  int16_t left, right, parent;
  int16_t next, prev;  // rank list: prev toward lower rank, next toward higher
  int16_t head;        // the leader cell of the node's block
  int16_t symbol;
  int32_t weight;
};

struct huffTree_t {
  int nodesUsed;
  int cellsUsed;
  int16_t root;
  int16_t listHead;  // lowest-ranked node, always the NYT leaf
  int16_t leafOf[Huff::kSymbols + 1];
  int16_t freeCells;
  huffNode_t nodes[Huff::kMaxNodes];
  // A cell in use holds its block's leader; a free cell holds the next free cell.
  int16_t cells[Huff::kMaxNodes];
};

// A bit cursor over a bounded buffer: bit c is bit (c mod 8) of byte c / 8. A step outside the
// buffer sets exhausted and changes nothing.
struct HuffBitCursor {
  uint8_t* data;
  int64_t limitBits;
  int64_t cursor;
  bool exhausted;
};

// Writing a bit at the start of a byte clears that byte first, so stale contents never leak.
void Huff_PutBit(HuffBitCursor& out, int bit);
int Huff_GetBit(HuffBitCursor& in);

// The empty tree: the NYT leaf alone.
void Huff_InitTree(huffTree_t* tree);
void Huff_AddSymbol(huffTree_t* tree, int symbol);

// The path from the root to a node, root end first: 1 for a right child, 0 for a left one.
void Huff_EmitPath(const huffTree_t& tree, int node, HuffBitCursor& out);
// A byte the tree has not seen goes out as the NYT path and its 8 bits, most significant first.
void Huff_EncodeSymbol(const huffTree_t& tree, int symbol, HuffBitCursor& out);
// Walks from the root, 1 right and 0 left, to a leaf; kNone when the input ran out first.
int Huff_WalkToLeaf(const huffTree_t& tree, HuffBitCursor& in);

// Whole-message coding of msg->data from byte 12 on, each call with a fresh tree; msg->maxsize
// must be the storage's capacity. The coded form starts with the plain length (2 bytes, high
// first). Compress sets overflowed and leaves the message as it was when the coded form does not
// fit the storage. Decompress never fails: missing input decodes as zero bytes, and it reads
// nothing outside the storage. Both keep their tree and a kBufferSize work buffer on the stack.
void Huff_Compress(msg_t* msg);
void Huff_Decompress(msg_t* msg);
