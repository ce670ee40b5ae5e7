// The input format of fuzz_2dPolys, shared with its seed writer: a series of calls, each one
// operation byte and then little-endian 32-bit fields.
//   0 RE_Add2dPolys:        numverts, shader, then numverts vertices of 24 bytes
//   1 RE_Add2dPolysIndexed: numverts, numindexes, translation x, translation y, shader, then the
//                           vertices and numindexes 32-bit indexes
//   2 the frame ends: the next calls fill an empty frame
// Arrays shorter in the input than their count are filled with zeros, up to a cap above what one
// batch holds: a larger count must be refused before anything is read.
#pragma once

#include <cstdint>

namespace Fuzz2dPolys {

enum Operation : uint8_t { POLYS = 0, INDEXED = 1, END_FRAME = 2, OPERATIONS = 3 };
constexpr int32_t kMaxArrayVertexes = 12000;
constexpr int32_t kMaxArrayIndexes = 70000;
// The frame's room, small so that inputs reach its end.
constexpr const char* kMaxPolyVerts = "3000";

}  // namespace Fuzz2dPolys
