/*
 * Works out where each attribute sits in a static vertex buffer and writes source data there in
 * its storage format. R_ComputeVBOLayout must run first: its offsets, strides and component types
 * are what R_CopyVertexAttribute follows, one attribute per call. Components are either copied
 * byte for byte or read as floats and passed through a converter, of which R_HalfFromFloat is the
 * most involved.
 */
#include "engine/renderer/buffers/VertexLayout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/System.h"

namespace {

constexpr uint32_t kAttributeAlign = 4;
constexpr uint32_t kFrameBlockAlign = 32;

// For example 20 becomes 32 with align 32, and 800 stays 800.
uint32_t AlignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }

// Float bit patterns of the half range's limits.
constexpr uint32_t kFloatSignBit = 0x80000000u;
constexpr uint32_t kFloatInfinity = 0x7f800000u;
constexpr uint32_t kFloatHalfMax = 0x477fe000u;            // 65504
constexpr uint32_t kFloatHalfMinNormal = 0x38800000u;      // 2^-14
constexpr uint32_t kFloatBelowHalfRounding = 0x33000000u;  // 2^-25: ties to zero
constexpr uint16_t kHalfMax = 0x7bff;
constexpr uint16_t kHalfNaN = 0x7e00;
// The difference between the float bias 127 and the half bias 15, placed at the float's exponent
// bits.
constexpr uint32_t kExponentRebias = (127u - 15u) << 23;

// Rounds mantissa >> shift to nearest, ties to even.
uint32_t ShiftRounded(uint32_t mantissa, uint32_t shift) {
  uint32_t result = mantissa >> shift;
  uint32_t rest = mantissa & ((1u << shift) - 1);
  uint32_t half = 1u << (shift - 1);
  // With shift 2, both 6 and 10 lie halfway: 6 gives 1, which is odd and goes up to 2, while 10
  // gives 2 and stays. The shift must be 1 to 31.
  if (rest > half || (rest == half && (result & 1) != 0)) ++result;
  return result;
}

int16_t NormalizedShort(float value) {
  // Scaling by 32767 keeps the range symmetric, so -1 becomes -32767 and -32768 does not occur.
  // Halves round away from zero: 0.5 gives 16383.5 and then 16384.
  return int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

uint16_t NormalizedUnsignedShort(float value) {
  return uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

template <typename Out, typename Convert>
void ConvertFloats(const uint8_t* in, uint8_t* out, uint32_t components, Convert convert) {
  for (uint32_t c = 0; c < components; ++c) {
    float value;
    // Copied through memcpy because a byte pointer into vertex data need not be aligned for the
    // type.
    std::memcpy(&value, in + c * sizeof(float), sizeof(float));
    Out converted = convert(value);
    std::memcpy(out + c * sizeof(Out), &converted, sizeof(Out));
  }
}

}  // namespace

uint16_t R_HalfFromFloat(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  auto sign = uint16_t((bits & kFloatSignBit) >> 16);
  // Without the sign, float bit patterns sort like their magnitudes, so the limits below can be
  // compared as integers; anything above the infinity pattern is a NaN.
  uint32_t magnitude = bits & ~kFloatSignBit;
  if (magnitude > kFloatInfinity) return sign | kHalfNaN;
  if (magnitude >= kFloatHalfMax) return sign | kHalfMax;
  // Returns a zero that keeps its sign, and also holds the shift below to at most 24.
  if (magnitude < kFloatBelowHalfRounding) return sign;
  if (magnitude < kFloatHalfMinNormal) {
    // A subnormal half: the value in units of 2^-24.
    uint32_t exponent = magnitude >> 23;
    // The implicit leading one is put back, as a subnormal half has none. 1.5 * 2^-24 has exponent
    // 103 and mantissa 0xc00000; shifted by 23 that is a tie at 1, which rounds to 2.
    uint32_t mantissa = (magnitude & 0x7fffffu) | 0x800000u;
    return uint16_t(sign | ShiftRounded(mantissa, 126 - exponent));
  }
  // 1.0 is 0x3f800000; less the rebias it is 0x07800000, and shifted by 13 it is 0x3c00. A carry
  // out of the mantissa correctly raises the exponent: 1.99999 becomes 0x4000.
  return uint16_t(sign | ShiftRounded(magnitude - kExponentRebias, 13));
}

uint32_t R_ComponentSize(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
      return 2;
    case GL_FLOAT:
      return 4;
    default:
      Sys::Error("VBO ComponentSize: unknown type %d", int(type));
  }
}

VBOLayout R_ComputeVBOLayout(std::span<const attributeSource_t> sources, uint32_t numVertexes,
                             uint32_t numFrames, bool halfFloatVertex) {
  VBOLayout layout{};
  // Offsets follow the order of the sources, not the attribute indexes. Each attrIndex may appear
  // only once, since the second pass adds to the offset set here.
  uint32_t staticStride = 0, frameStride = 0;
  for (const attributeSource_t& source : sources) {
    vboAttributeLayout_t& attrib = layout.attribs[source.attrIndex];
    layout.attribBits |= 1u << source.attrIndex;
    attrib.componentType = source.componentStorageType == GL_HALF_FLOAT && !halfFloatVertex
                               ? GL_FLOAT
                               : source.componentStorageType;
    attrib.numComponents = GLint(source.numComponents);
    attrib.normalize = (source.attrOptions & ATTR_OPTION_NORMALIZE) != 0 ? GL_TRUE : GL_FALSE;
    uint32_t& running =
        (source.attrOptions & ATTR_OPTION_HAS_FRAMES) != 0 ? frameStride : staticStride;
    attrib.offset = GLsizei(running);
    running +=
        AlignUp(R_ComponentSize(attrib.componentType) * source.numComponents, kAttributeAlign);
  }
  layout.staticBlockSize = AlignUp(staticStride * numVertexes, kFrameBlockAlign);
  layout.size = frameStride * numVertexes * numFrames + layout.staticBlockSize;
  // A second pass is needed because the strides and the size of the static block are known only
  // once all sources are counted.
  for (const attributeSource_t& source : sources) {
    vboAttributeLayout_t& attrib = layout.attribs[source.attrIndex];
    if ((source.attrOptions & ATTR_OPTION_HAS_FRAMES) != 0) {
      attrib.stride = GLsizei(frameStride);
      attrib.offset += GLsizei(layout.staticBlockSize);
      // The distance from one frame to the next: 100 vertices of 16 bytes give 1600. Frames follow
      // each other without padding.
      attrib.frameOffset = GLsizei(numVertexes * frameStride);
    } else {
      attrib.stride = GLsizei(staticStride);
    }
  }
  return layout;
}

void R_CopyVertexAttribute(const vboAttributeLayout_t& layout, const attributeSource_t& source,
                           uint32_t count, uint8_t* base) {
  GLenum in = source.componentInputType, out = layout.componentType;
  bool normalize = (source.attrOptions & ATTR_OPTION_NORMALIZE) != 0;
  bool same = in == out;
  bool toHalf = in == GL_FLOAT && out == GL_HALF_FLOAT;
  bool toShort = in == GL_FLOAT && out == GL_SHORT && normalize;
  bool toUnsignedShort = in == GL_FLOAT && out == GL_UNSIGNED_SHORT && normalize;
  // Checked before anything is written. Floats go to shorts only when normalised.
  if (!same && !toHalf && !toShort && !toUnsignedShort) {
    Sys::Error("Unsupported GL type conversion (%d to %d)", int(in), int(out));
  }
  uint32_t components = source.numComponents;
  uint32_t bytes = R_ComponentSize(out) * components;
  const auto* from = static_cast<const uint8_t*>(source.data);
  uint8_t* to = base + layout.offset;
  // Frames are contiguous, so stepping by the stride runs from one frame into the next. A source
  // stride of 0 would repeat the first element; it does not mean tightly packed.
  for (uint32_t i = 0; i < count; ++i, from += source.stride, to += layout.stride) {
    if (same) {
      std::memcpy(to, from, bytes);
    } else if (toHalf) {
      ConvertFloats<uint16_t>(from, to, components, R_HalfFromFloat);
    } else if (toShort) {
      ConvertFloats<int16_t>(from, to, components, NormalizedShort);
    } else {
      ConvertFloats<uint16_t>(from, to, components, NormalizedUnsignedShort);
    }
  }
}
