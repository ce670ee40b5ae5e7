// The static message tree grown the way the protocol defines it, once per test program: the
// reference the compiled message code is checked against.
#pragma once

#include <memory>

#include "engine/network/Huffman.h"
#include "engine/network/HuffmanCode.h"

namespace NetTest {

inline const huffTree_t& GrownMessageTree() {
  static const std::unique_ptr<huffTree_t> tree = [] {
    auto grown = std::make_unique<huffTree_t>();
    Huff::GrowMessageTree(grown.get());
    return grown;
  }();
  return *tree;
}

}  // namespace NetTest
