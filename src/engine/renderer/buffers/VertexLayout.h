// The interleaved layout of a static vertex buffer and the conversion of attribute data into it.
// Pure functions: no GL.
#pragma once

#include <cstdint>
#include <span>

#include "engine/renderer/gl/BufferObjects.h"

// Options of an attribute source.
constexpr int ATTR_OPTION_NORMALIZE = 0x1;
// One value per vertex and animation frame.
constexpr int ATTR_OPTION_HAS_FRAMES = 0x2;

// One attribute handed to static buffer creation.
struct attributeSource_t {
  int attrIndex;
  GLenum componentInputType;
  GLenum componentStorageType;
  const void* data;
  uint32_t numComponents;
  uint32_t stride;  // bytes between two source elements
  int attrOptions;
};

struct VBOLayout {
  vboAttributeLayout_t attribs[ATTR_INDEX_MAX];
  uint32_t attribBits;
  // The static attributes interleaved, then from a 32-byte aligned offset every frame's
  // per-frame attributes interleaved.
  uint32_t staticBlockSize;
  uint32_t size;
};

// Bytes of one component; fatal for a type no buffer stores.
uint32_t R_ComponentSize(GLenum type);

// Half floats fall back to floats without halfFloatVertex.
VBOLayout R_ComputeVBOLayout(std::span<const attributeSource_t> sources, uint32_t numVertexes,
                             uint32_t numFrames, bool halfFloatVertex);

// Writes count elements of the source into the buffer at base as the layout says, converting
// floats to half floats, and normalised floats to shorts or unsigned shorts, after clamping them
// to what the storage type holds. Other conversions are fatal.
void R_CopyVertexAttribute(const vboAttributeLayout_t& layout, const attributeSource_t& source,
                           uint32_t count, uint8_t* base);

// Rounded to the nearest half float; beyond the largest finite one clamped to it.
uint16_t R_HalfFromFloat(float value);
