/*
 * Codes the part of a message after its plain prefix with a Huffman tree that grows as the bytes
 * pass. Both directions start from an empty tree and handle a byte alike: code it with the tree as
 * it stands, then add it, so the two trees match at each step without being sent. Nodes live in
 * two structures at once, the code tree and a list ranked by weight, where nodes of equal weight
 * form a block sharing one cell that names the highest-ranked of them. Increment keeps both
 * structures in step.
 */
#include "engine/network/Huffman.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/network/Message.h"

namespace {

using Huff::kNone;

int NewNode(huffTree_t* tree) { return tree->nodesUsed++; }

// The free list is threaded through the cells themselves. Reuse comes before growth, and a cell in
// use belongs to a block with at least one node, so kMaxNodes cells are enough.
int NewCell(huffTree_t* tree, int leader) {
  int cell;
  if (tree->freeCells != kNone) {
    cell = tree->freeCells;
    tree->freeCells = tree->cells[cell];
  } else {
    cell = tree->cellsUsed++;
  }
  tree->cells[cell] = int16_t(leader);
  return cell;
}

void FreeCell(huffTree_t* tree, int cell) {
  tree->cells[cell] = tree->freeCells;
  tree->freeCells = int16_t(cell);
}

// Exchanges the tree positions of a and b, each with its subtree. When both share a parent, a ends
// as the left child and b as the right one.
void SwapInTree(huffTree_t* tree, int a, int b) {
  huffNode_t* nodes = tree->nodes;
  int parentA = nodes[a].parent;
  int parentB = nodes[b].parent;
  if (parentA != kNone) {
    if (nodes[parentA].left == a) {
      nodes[parentA].left = int16_t(b);
    } else {
      nodes[parentA].right = int16_t(b);
    }
  } else {
    tree->root = int16_t(b);
  }
  // With a shared parent this test sees the link just written above: if a was the left child, left
  // now holds b and goes back to a, so the pair keeps its places.
  if (parentB != kNone) {
    if (nodes[parentB].left == b) {
      nodes[parentB].left = int16_t(a);
    } else {
      nodes[parentB].right = int16_t(a);
    }
  } else {
    tree->root = int16_t(a);
  }
  nodes[a].parent = int16_t(parentB);
  nodes[b].parent = int16_t(parentA);
}

// Exchanges the rank-list positions of a and b, adjacent or not.
void SwapInList(huffTree_t* tree, int a, int b) {
  huffNode_t* nodes = tree->nodes;
  std::swap(nodes[a].next, nodes[b].next);
  std::swap(nodes[a].prev, nodes[b].prev);
  // Neighbours swap into links to themselves. If b followed a, b.next now names b and is turned to
  // a. The prev links are then rebuilt from the next links, so the next links have to be mended
  // first.
  if (nodes[a].next == a) nodes[a].next = int16_t(b);
  if (nodes[b].next == b) nodes[b].next = int16_t(a);
  if (nodes[a].next != kNone) nodes[nodes[a].next].prev = int16_t(a);
  if (nodes[b].next != kNone) nodes[nodes[b].next].prev = int16_t(b);
  if (nodes[a].prev != kNone) nodes[nodes[a].prev].next = int16_t(a);
  if (nodes[b].prev != kNone) nodes[nodes[b].prev].next = int16_t(b);
}

// Adds one to a node's weight and restores the ordering up to the root. The recursion is bounded
// by the tree's depth (at most one level per byte value).
void Increment(huffTree_t* tree, int node) {
  huffNode_t* nodes = tree->nodes;
  // Only the top node of a block can gain weight without breaking the order, so the node first
  // trades places with the leader. If the leader is its own parent, only the ranks change, since a
  // node cannot trade subtrees with one that contains it.
  if (nodes[node].next != kNone && nodes[nodes[node].next].weight == nodes[node].weight) {
    int leader = tree->cells[nodes[node].head];
    if (leader != nodes[node].parent) SwapInTree(tree, leader, node);
    SwapInList(tree, leader, node);
  }
  // The node now ranks highest in its old block. The node below inherits the cell if it has the
  // same weight; otherwise the block is empty and its cell is freed for reuse.
  if (nodes[node].prev != kNone && nodes[nodes[node].prev].weight == nodes[node].weight) {
    tree->cells[nodes[node].head] = nodes[node].prev;
  } else {
    FreeCell(tree, nodes[node].head);
  }
  ++nodes[node].weight;
  if (nodes[node].next != kNone && nodes[nodes[node].next].weight == nodes[node].weight) {
    nodes[node].head = nodes[nodes[node].next].head;
  } else {
    nodes[node].head = int16_t(NewCell(tree, node));
  }
  // The parent is read after the swap, because the node may hang elsewhere now and its new
  // ancestors are the ones that gain weight.
  if (nodes[node].parent != kNone) {
    Increment(tree, nodes[node].parent);
    int parent = nodes[node].parent;
    // Undoes a rank swap with the parent. In a tree with one symbol, leaf and parent both weigh 1.
    // Adding the symbol again ranks the leaf above the parent at weight 2, the recursion brings
    // the parent to 2, and this swap puts the parent back on top as leader of their block.
    if (nodes[node].prev == parent) {
      SwapInList(tree, node, parent);
      if (tree->cells[nodes[node].head] == node) tree->cells[nodes[node].head] = int16_t(parent);
    }
  }
}

}  // namespace

void Huff_PutBit(HuffBitCursor& out, int bit) {
  if (out.cursor >= out.limitBits) {
    // The cursor stays put, so later calls fail too and one check of exhausted after many writes
    // is enough.
    out.exhausted = true;
    return;
  }
  uint8_t& byte = out.data[out.cursor >> 3];
  int position = int(out.cursor & 7);
  if (position == 0) byte = 0;
  byte |= uint8_t((bit & 1) << position);
  ++out.cursor;
}

int Huff_GetBit(HuffBitCursor& in) {
  if (in.cursor >= in.limitBits) {
    // The 0 returned here looks like a real bit, so callers test exhausted before they use the
    // value.
    in.exhausted = true;
    return 0;
  }
  int bit = (in.data[in.cursor >> 3] >> (in.cursor & 7)) & 1;
  ++in.cursor;
  return bit;
}

void Huff_InitTree(huffTree_t* tree) {
  tree->nodesUsed = 0;
  tree->cellsUsed = 0;
  tree->freeCells = kNone;
  // The pools stay uninitialized, as the counters mark what is in use. leafOf needs clearing
  // because Huff_AddSymbol tells new symbols from known ones by it.
  std::fill(std::begin(tree->leafOf), std::end(tree->leafOf), int16_t(kNone));
  int nyt = NewNode(tree);
  tree->nodes[nyt] = huffNode_t{kNone, kNone, kNone, kNone, kNone, kNone, Huff::kNytSymbol, 0};
  tree->root = int16_t(nyt);
  tree->listHead = int16_t(nyt);
  tree->leafOf[Huff::kNytSymbol] = int16_t(nyt);
}

// symbol must be a byte value, 0 to 255. A known one gains weight; a new one splits the NYT leaf,
// which takes two nodes, so all 256 values fill the pool exactly: 1 + 2 * 256 = 513.
void Huff_AddSymbol(huffTree_t* tree, int symbol) {
  if (tree->leafOf[symbol] != kNone) {
    Increment(tree, tree->leafOf[symbol]);
    return;
  }
  huffNode_t* nodes = tree->nodes;
  int nyt = tree->listHead;
  int leaf = NewNode(tree);
  int internal = NewNode(tree);

  // The pair enters the rank list right above the NYT leaf: NYT, leaf, internal, ...
  int above = nodes[nyt].next;
  nodes[internal] = huffNode_t{
      kNone, kNone, kNone, int16_t(above), int16_t(nyt), kNone, Huff::kInternalSymbol, 1};
  if (above != kNone) {
    nodes[above].prev = int16_t(internal);
    // Joining the weight-1 block from below leaves its leader as it is, so the shared cell needs
    // no update.
    if (nodes[above].weight == 1) {
      nodes[internal].head = nodes[above].head;
    } else {
      nodes[internal].head = int16_t(NewCell(tree, internal));
    }
  } else {
    nodes[internal].head = int16_t(NewCell(tree, internal));
  }
  nodes[nyt].next = int16_t(internal);

  nodes[leaf] = huffNode_t{
      kNone,           kNone, kNone, int16_t(internal), int16_t(nyt), nodes[internal].head,
      int16_t(symbol), 1};
  nodes[internal].prev = int16_t(leaf);
  nodes[nyt].next = int16_t(leaf);

  // The new internal node takes the NYT leaf's place, with the NYT leaf left and the new leaf
  // right.
  int parent = nodes[nyt].parent;
  if (parent != kNone) {
    if (nodes[parent].left == nyt) {
      nodes[parent].left = int16_t(internal);
    } else {
      nodes[parent].right = int16_t(internal);
    }
  } else {
    tree->root = int16_t(internal);
  }
  nodes[internal].left = int16_t(nyt);
  nodes[internal].right = int16_t(leaf);
  nodes[internal].parent = int16_t(parent);
  nodes[nyt].parent = int16_t(internal);
  nodes[leaf].parent = int16_t(internal);
  tree->leafOf[symbol] = int16_t(leaf);

  // The internal node starts at weight 1 and so has already counted this symbol; the update begins
  // one level up.
  if (parent != kNone) Increment(tree, parent);
}

void Huff_EmitPath(const huffTree_t& tree, int node, HuffBitCursor& out) {
  // Collected leaf first, emitted root first; a path has at most one step per node.
  uint8_t steps[Huff::kMaxNodes];
  int count = 0;
  for (int child = node, parent = tree.nodes[node].parent; parent != kNone;
       child = parent, parent = tree.nodes[parent].parent) {
    steps[count++] = tree.nodes[parent].right == child ? 1 : 0;
  }
  while (count > 0) Huff_PutBit(out, steps[--count]);
}

void Huff_EncodeSymbol(const huffTree_t& tree, int symbol, HuffBitCursor& out) {
  int leaf = tree.leafOf[symbol];
  if (leaf != kNone) {
    Huff_EmitPath(tree, leaf, out);
    return;
  }
  // In an empty tree the NYT leaf is the root and its path has no bits, so a message's first byte
  // costs just its 8 plain bits.
  Huff_EmitPath(tree, tree.leafOf[Huff::kNytSymbol], out);
  for (int i = 7; i >= 0; --i) Huff_PutBit(out, (symbol >> i) & 1);
}

int Huff_WalkToLeaf(const huffTree_t& tree, HuffBitCursor& in) {
  int node = tree.root;
  while (tree.nodes[node].symbol == Huff::kInternalSymbol) {
    int bit = Huff_GetBit(in);
    if (in.exhausted) return kNone;
    node = bit ? tree.nodes[node].right : tree.nodes[node].left;
  }
  return node;
}

void Huff_Compress(msg_t* msg) {
  if (msg->cursize <= Huff::kPlainPrefix) return;
  int size = msg->cursize - Huff::kPlainPrefix;
  // The length field has 16 bits; a longer message has no coded form.
  int limit = std::min(Huff::kBufferSize, msg->maxsize - Huff::kPlainPrefix);
  if (size > 0xFFFF || limit < 2) {
    msg->overflowed = true;
    return;
  }
  uint8_t out[Huff::kBufferSize];
  out[0] = uint8_t(size >> 8);
  out[1] = uint8_t(size);
  HuffBitCursor cursor{out, int64_t(limit) * 8, 16, false};
  huffTree_t tree;
  Huff_InitTree(&tree);
  const uint8_t* in = msg->data + Huff::kPlainPrefix;
  for (int i = 0; i < size && !cursor.exhausted; ++i) {
    Huff_EncodeSymbol(tree, in[i], cursor);
    Huff_AddSymbol(&tree, in[i]);
  }
  // The coded length always counts one byte past the last code's byte, and that byte is zero.
  int64_t length = (cursor.cursor + 8) / 8;
  if (cursor.exhausted || length > limit) {
    msg->overflowed = true;
    return;
  }
  // Huff_PutBit clears a byte only when its first bit goes in. A one-byte message ends at bit 24,
  // its length is 32 / 8 = 4, and byte 3 has to be cleared here. Two equal bytes end at bit 25,
  // which also gives 4, but byte 3 then holds the last bit.
  if ((cursor.cursor & 7) == 0) out[cursor.cursor >> 3] = 0;
  std::memcpy(msg->data + Huff::kPlainPrefix, out, size_t(length));
  msg->cursize = int(length) + Huff::kPlainPrefix;
}

void Huff_Decompress(msg_t* msg) {
  if (msg->cursize <= Huff::kPlainPrefix || msg->maxsize <= Huff::kPlainPrefix) return;
  int64_t size = msg->cursize - Huff::kPlainPrefix;
  uint8_t* in = msg->data + Huff::kPlainPrefix;
  int room = msg->maxsize - Huff::kPlainPrefix;
  int count = (in[0] << 8) | (room > 1 ? in[1] : 0);
  // The result goes back over the input, so the claimed length is cut to the storage. Coming from
  // 16 bits, it is at most 65535 and fits in out.
  count = std::min(count, room);

  uint8_t out[Huff::kBufferSize];
  HuffBitCursor cursor{in, int64_t(room) * 8, 16, false};
  huffTree_t tree;
  Huff_InitTree(&tree);
  int done = 0;
  for (; done < count; ++done) {
    if (cursor.cursor / 8 > size) break;
    int leaf = Huff_WalkToLeaf(tree, cursor);
    if (leaf == kNone) break;
    int value = tree.nodes[leaf].symbol;
    if (value == Huff::kNytSymbol) {
      value = 0;
      for (int i = 0; i < 8; ++i) value = (value << 1) | Huff_GetBit(cursor);
      // Bits past the end read as 0, so a value cut short is dropped.
      if (cursor.exhausted) break;
    }
    out[done] = uint8_t(value);
    Huff_AddSymbol(&tree, value);
  }
  std::fill(out + done, out + count, uint8_t(0));
  std::memcpy(in, out, size_t(count));
  msg->cursize = count + Huff::kPlainPrefix;
}
