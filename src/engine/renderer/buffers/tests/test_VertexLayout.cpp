// Static buffer layouts and attribute conversions: pure functions, no GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/renderer/buffers/VertexLayout.h"

namespace {

// Checks each layout against offsets worked out by hand, covering padding, the half-float
// fallback, the order of sources and the start of the frame block.
TEST(VertexLayout, StaticAttributesInterleaveAndFramesFollowAligned) {
  struct Case {
    const char* what;
    std::vector<attributeSource_t> sources;
    uint32_t vertexes, frames;
    bool halfFloat;
    // Per attribute index present: offset, stride, frame offset, component type.
    std::vector<std::vector<int>> attribs;
    uint32_t staticBlock, size;
  };
  const int kFrames = ATTR_OPTION_HAS_FRAMES, kNorm = ATTR_OPTION_NORMALIZE;
  // In the 3-frame case the static block is 100 * 8 = 800 bytes, already a multiple of 32. A frame
  // vertex takes 12 + 4 = 16 bytes, a frame 1600 and all three 4800. In the last case 5 * 4 = 20
  // bytes are rounded up to 32, and two frames of 60 bytes follow.
  const Case cases[] = {
      {"one static float3",
       {{ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, 12, 0}},
       4,
       1,
       true,
       {{ATTR_INDEX_POSITION, 0, 12, 0, GL_FLOAT}},
       64,
       64},
      {"bytes are padded to 4",
       {{ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, 12, 0},
        {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, nullptr, 3, 3, kNorm},
        {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, nullptr, 2, 8, 0}},
       3,
       1,
       true,
       {{ATTR_INDEX_POSITION, 0, 20, 0, GL_FLOAT},
        {ATTR_INDEX_COLOR, 12, 20, 0, GL_UNSIGNED_BYTE},
        {ATTR_INDEX_TEXCOORD, 16, 20, 0, GL_HALF_FLOAT}},
       64,
       64},
      {"half floats become floats without half-float vertices",
       {{ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, nullptr, 2, 8, 0},
        {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, 12, 0}},
       2,
       1,
       false,
       {{ATTR_INDEX_TEXCOORD, 0, 20, 0, GL_FLOAT}, {ATTR_INDEX_POSITION, 8, 20, 0, GL_FLOAT}},
       64,
       64},
      {"a 3-frame, 100-vertex buffer with a 16-byte frame stride",
       {{ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_FLOAT, nullptr, 2, 8, 0},
        {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, 12, kFrames},
        {ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, nullptr, 2, 4, kFrames | kNorm}},
       100,
       3,
       true,
       {{ATTR_INDEX_TEXCOORD, 0, 8, 0, GL_FLOAT},
        {ATTR_INDEX_POSITION, 800, 16, 1600, GL_FLOAT},
        {ATTR_INDEX_QTANGENT, 812, 16, 1600, GL_SHORT}},
       800,
       800 + 4800},
      {"the static block is rounded to 32 bytes",
       {{ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, nullptr, 4, 4, 0},
        {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, nullptr, 3, 12, kFrames}},
       5,
       2,
       true,
       {{ATTR_INDEX_COLOR, 0, 4, 0, GL_UNSIGNED_BYTE}, {ATTR_INDEX_POSITION, 32, 12, 60, GL_FLOAT}},
       32,
       32 + 120},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    VBOLayout layout = R_ComputeVBOLayout(c.sources, c.vertexes, c.frames, c.halfFloat);
    EXPECT_EQ(layout.staticBlockSize, c.staticBlock);
    EXPECT_EQ(layout.size, c.size);
    // Gathered from the expected attributes, so an attribute that the layout sets beyond them, or
    // leaves out, fails the comparison after the loop.
    uint32_t bits = 0;
    for (const std::vector<int>& expected : c.attribs) {
      const vboAttributeLayout_t& attrib = layout.attribs[expected[0]];
      bits |= 1u << expected[0];
      EXPECT_EQ(attrib.offset, expected[1]) << expected[0];
      EXPECT_EQ(attrib.stride, expected[2]) << expected[0];
      EXPECT_EQ(attrib.frameOffset, expected[3]) << expected[0];
      EXPECT_EQ(int(attrib.componentType), expected[4]) << expected[0];
    }
    EXPECT_EQ(layout.attribBits, bits);
  }
}

// The accepted types only; the fatal branch is tested at the end, as it ends the process.
TEST(VertexLayout, ComponentSizes) {
  EXPECT_EQ(R_ComponentSize(GL_UNSIGNED_BYTE), 1u);
  EXPECT_EQ(R_ComponentSize(GL_SHORT), 2u);
  EXPECT_EQ(R_ComponentSize(GL_UNSIGNED_SHORT), 2u);
  EXPECT_EQ(R_ComponentSize(GL_HALF_FLOAT), 2u);
  EXPECT_EQ(R_ComponentSize(GL_FLOAT), 4u);
}

TEST(VertexLayout, HalfFloatsAreRoundedAndClamped) {
  struct Case {
    float value;
    uint16_t half;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The rows visit each branch of the conversion: signed zeros, normal values, clamping from 65504
  // up to infinity, and the subnormals down to 2^-25, which ties to zero. 0.1 is 1.6 * 2^-4, so
  // its exponent field is 11 and its mantissa 614.4, rounded to 614: 0x2e66.
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {0.1f, 0x2e66},
      {65504.0f, 0x7bff},
      {65519.0f, 0x7bff},
      {65536.0f, 0x7bff},
      {131071.0f, 0x7bff},
      {1e9f, 0x7bff},
      {-1e9f, 0xfbff},
      {inf, 0x7bff},
      {-inf, 0xfbff},
      {0x1p-14f, 0x0400},
      {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},
      {0x1.8p-24f, 0x0002},
      {0x1.4p-24f, 0x0001},
      {1.0f + 0x1p-11f, 0x3c00},  // halfway: to even
      {1.0f + 0x3p-11f, 0x3c02},  // halfway: to even
      {1.0f + 0x1.1p-11f, 0x3c01},
      {0x1.ffcp-15f, 0x0400},  // the largest subnormal rounds up into the normals
  };
  for (const Case& c : cases) {
    // The halves are compared as integers, which tells 0x8000 from 0x0000 where a comparison of
    // floats would call both zeros equal.
    EXPECT_EQ(R_HalfFromFloat(c.value), c.half) << c.value;
  }
  // Any NaN will do: all exponent bits set and, in the next check, a mantissa that is not zero, as
  // a zero mantissa would mean infinity.
  EXPECT_EQ(R_HalfFromFloat(std::numeric_limits<float>::quiet_NaN()) & 0x7c00, 0x7c00);
  EXPECT_NE(R_HalfFromFloat(std::numeric_limits<float>::quiet_NaN()) & 0x03ff, 0);
}

// Sends one attribute through each kind of conversion, plain copying included, and reads single
// components back out of the interleaved bytes.
TEST(VertexLayout, AttributesAreConvertedIntoTheLayout) {
  const float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
  // -2 here, 1.5 and -0.5 among the weights and 70000 among the coordinates lie outside what their
  // storage types hold, so they show the clamping.
  const float normals[2][2] = {{0.5f, -2.0f}, {1.0f, -1.0f}};
  const float weights[2][2] = {{1.5f, -0.5f}, {0.25f, 1.0f}};
  const float coords[2][2] = {{0.5f, 70000.0f}, {-1.0f, 2.0f}};
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions, 3, 12, 0},
      {ATTR_INDEX_QTANGENT, GL_FLOAT, GL_SHORT, normals, 2, 8, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_BONE_FACTORS, GL_FLOAT, GL_UNSIGNED_SHORT, weights, 2, 8, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, coords, 2, 8, 0},
  };
  // The attributes take 12, 4, 4 and 4 bytes, which gives offsets 0, 12, 16 and 20 and a stride of
  // 24. Two vertices fill 48 bytes, rounded up to 64.
  VBOLayout layout = R_ComputeVBOLayout(sources, 2, 1, true);
  // Filled with a byte other than zero, so that a component that is never written cannot pass for
  // the zero expected of a clamped weight.
  std::vector<uint8_t> data(layout.size, 0xcd);
  for (const attributeSource_t& source : sources) {
    R_CopyVertexAttribute(layout.attribs[source.attrIndex], source, 2, data.data());
  }
  // The type of sample selects how many bytes are read; the value passed in is overwritten. Vertex
  // 1, component 2 of the position is read at 0 + 24 + 8 = 32.
  auto at = [&](int attrib, int vertex, int component, auto sample) {
    const vboAttributeLayout_t& l = layout.attribs[attrib];
    std::memcpy(&sample,
                data.data() + l.offset + vertex * l.stride + component * int(sizeof(sample)),
                sizeof(sample));
    return sample;
  };
  EXPECT_EQ(at(ATTR_INDEX_POSITION, 1, 2, 0.0f), 6.0f);
  EXPECT_EQ(at(ATTR_INDEX_QTANGENT, 0, 0, int16_t()), 16384);   // round(0.5 * 32767)
  EXPECT_EQ(at(ATTR_INDEX_QTANGENT, 0, 1, int16_t()), -32767);  // clamped to -1
  EXPECT_EQ(at(ATTR_INDEX_QTANGENT, 1, 0, int16_t()), 32767);
  EXPECT_EQ(at(ATTR_INDEX_BONE_FACTORS, 0, 0, uint16_t()), 65535);  // clamped to 1
  EXPECT_EQ(at(ATTR_INDEX_BONE_FACTORS, 0, 1, uint16_t()), 0);      // clamped to 0
  EXPECT_EQ(at(ATTR_INDEX_BONE_FACTORS, 1, 0, uint16_t()), 16384);  // round(0.25 * 65535)
  // As halves, 0x3800 is 0.5 and 0xbc00 is -1; 70000 is held at 0x7bff, which is 65504.
  EXPECT_EQ(at(ATTR_INDEX_TEXCOORD, 0, 0, uint16_t()), 0x3800);
  EXPECT_EQ(at(ATTR_INDEX_TEXCOORD, 0, 1, uint16_t()), 0x7bff);
  EXPECT_EQ(at(ATTR_INDEX_TEXCOORD, 1, 0, uint16_t()), 0xbc00);
}

// EXPECT_EXIT runs its statement in a child process and matches the error output, so the exit does
// not stop the remaining tests.
TEST(VertexLayout, ConversionsTheBuffersCannotStoreAreFatal) {
  const float values[2] = {1, 2};
  // The same pair of types is accepted in the test above; only the missing normalise option makes
  // it fatal here.
  const attributeSource_t shortWithoutNormalizing{
      ATTR_INDEX_QTANGENT, GL_FLOAT, GL_SHORT, values, 2, 8, 0};
  // The layout takes this source without complaint, as only the copy checks the conversion.
  VBOLayout layout = R_ComputeVBOLayout({&shortWithoutNormalizing, 1}, 1, 1, true);
  std::vector<uint8_t> data(layout.size);
  // The message prints the GL enums in decimal: 5126 is GL_FLOAT and 5122 is GL_SHORT.
  EXPECT_EXIT(R_CopyVertexAttribute(layout.attribs[ATTR_INDEX_QTANGENT], shortWithoutNormalizing, 1,
                                    data.data()),
              ::testing::ExitedWithCode(1), "Unsupported GL type conversion \\(5126 to 5122\\)");
  // GL_INT, 5124 in decimal, is a valid GL type but not one these buffers store.
  EXPECT_EXIT(R_ComponentSize(GL_INT), ::testing::ExitedWithCode(1),
              "VBO ComponentSize: unknown type 5124");
}

}  // namespace
