// Vertex and index buffers on a started renderer: the streaming modes read back and drawn, the
// static buffers read back, "listVBOs".
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/Command.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/StreamingTestSupport.h"

namespace {

using TestSupport::ReadPixel;
using TestSupport::StreamingTest;
using Pixel = std::array<uint8_t, 4>;

// Allows a difference of 2 per channel, so 253 passes for 255 and 252 does not.
bool Near(const Pixel& got, const Pixel& want) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(int(got[i]) - int(want[i])) > 2) return false;
  }
  return true;
}

std::string Text(const Pixel& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]);
}

// GL can hold several error flags, and glGetError clears one per call, so this reads until none is
// left. That also keeps an old error from being blamed on a later check.
void ExpectNoGLError() {
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    ADD_FAILURE() << "GL error 0x" << std::hex << error;
  }
}

// A vertex takes 40 bytes, so 10,000 of them make 400,000 bytes and 104,857 make 4,194,280, the
// most whole vertices that fit in 4 MB. The 1,048,576 indexes of 4 bytes fill 4 MB exactly.
TEST_P(StreamingTest, TheStreamingBuffersAreSizedForTheirMode) {
  bool plain = GetParam().mode == StreamingMode::A;
  EXPECT_EQ(tessStream.vbo->vertexCount, plain ? 10000u : 104857u);
  EXPECT_EQ(tessStream.ibo->indexCount, plain ? 60000u : 1048576u);
  GLint64 size = 0;
  R_BindVBO(tessStream.vbo);
  glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  // The ring's GL buffer holds four segments, 16,777,120 bytes in all, while the record's size
  // stays that of one segment.
  EXPECT_EQ(size, GetParam().mode == StreamingMode::C ? 4 * 4194280 : tessStream.vbo->size);
  EXPECT_EQ(tessStream.vbo->size, plain ? 400000u : 4194280u);
  GLint mapped = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
  // Only the persistent ring stays mapped between batches. The mapped ranges are not mapped at
  // this point, before a batch is begun.
  EXPECT_EQ(mapped != 0, GetParam().mode == StreamingMode::C);
}

// The batches have 100, 200 and 300 vertices. In the appending modes they start at 0, 100 and 300;
// with plain uploads each starts at 0.
TEST_P(StreamingTest, BatchesFollowEachOtherAndReadBack) {
  uint32_t expectedBase = 0;
  for (int batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    std::vector<shaderVertex_t> verts(std::size_t(100 * (batch + 1)));
    // The offset of 1000 per batch gives each one its own values, so data left from an earlier
    // batch can't pass for the new one.
    for (std::size_t i = 0; i < verts.size(); ++i) verts[i].xyz[0] = float(i + batch * 1000);
    std::vector<glIndex_t> indexes(verts.size() * 3);
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = glIndex_t(i % verts.size());
    StreamBatch(verts, indexes);
    ExpectNoGLError();
    EXPECT_EQ(tessStream.vertexBase, expectedBase);
    std::vector<shaderVertex_t> back = StreamedVertexes(uint32_t(verts.size()));
    EXPECT_EQ(std::memcmp(back.data(), verts.data(), verts.size() * sizeof(shaderVertex_t)), 0);
    EXPECT_EQ(StreamedIndexes(uint32_t(indexes.size())), indexes);
    // Mode A uploads every batch at the start; the others append.
    if (GetParam().mode != StreamingMode::A) expectedBase += uint32_t(verts.size());
    // Leaves nothing pending before the next batch is streamed.
    tessStream.numVertexes = tessStream.numIndexes = 0;
  }
  // The mapped modes give up their write pointer with the upload, so a new batch needs
  // Tess_MapVBOs first. Plain uploads keep pointing at the CPU array.
  EXPECT_EQ(tessStream.verts,
            GetParam().mode == StreamingMode::A ? tessStream.vertsBuffer : nullptr);
}

// The first batch moves the write position off 0, so a wrong reset by the empty one would show.
TEST_P(StreamingTest, AnEmptyBatchUploadsNothingAndKeepsItsWindow) {
  StreamBatch(Quad(-1, -1, 1, 1, {1, 2, 3, 4}), QuadIndexes());
  uint32_t written = tessStream.vertsWritten;
  Tess_MapVBOs(false);
  shaderVertex_t* window = tessStream.verts;
  ASSERT_NE(window, nullptr);
  tessStream.numVertexes = tessStream.numIndexes = 0;
  Tess_UpdateVBOs();
  ExpectNoGLError();
  // The pointer is kept rather than cleared as after a real upload, so a batch can still be built
  // in the same place.
  EXPECT_EQ(tessStream.verts, window);
  EXPECT_EQ(tessStream.vertsWritten, written);
}

// The first batch goes through the mode's usual path and the second through the CPU arrays. In the
// appending modes the second therefore has to land behind the first, and the read-back looks for
// it there.
TEST_P(StreamingTest, ABatchBuiltInTheCPUArraysReachesTheBuffers) {
  StreamBatch(Quad(-1, -1, 1, 1, {1, 2, 3, 4}), QuadIndexes());
  std::vector<shaderVertex_t> verts = Quad(-1, -1, 0, 0, {9, 8, 7, 6});
  StreamBatch(verts, QuadIndexes(), true);
  ExpectNoGLError();
  std::vector<shaderVertex_t> back = StreamedVertexes(4);
  EXPECT_EQ(std::memcmp(back.data(), verts.data(), sizeof(shaderVertex_t) * 4), 0);
  EXPECT_EQ(StreamedIndexes(6), QuadIndexes());
}

// Red fills the left half and green the right. The blue quad, from -0.25 to 0.25, covers x 120 to
// 200 and y 90 to 150 of the 320 by 240 pixels. Depth testing is off, so the last one drawn wins
// where they overlap.
TEST_P(StreamingTest, StreamedBatchesAreDrawnWhereTheirVerticesSay) {
  R_BindFBO(rendererGlobals.fbos.main[0]);
  GL_Viewport(0, 0, 320, 240);
  GL_Scissor(0, 0, 320, 240);
  GL_ClearColor(0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  GL_State(GLS_DEPTHTEST_DISABLE);
  GL_Cull(CT_TWO_SIDED);
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  StreamBatch(Quad(-1, -1, 0, 1, red), QuadIndexes());
  DrawStreamedBatch();
  StreamBatch(Quad(0, -1, 1, 1, green), QuadIndexes());
  DrawStreamedBatch();
  StreamBatch(Quad(-0.25f, -0.25f, 0.25f, 0.25f, blue), QuadIndexes());
  DrawStreamedBatch();
  ExpectNoGLError();

  struct Probe {
    int x, y;
    Pixel color;
  };
  // Read only after all three draws, so a batch that overwrote an earlier one still in use could
  // show up here too. The last two probes lie near the bottom and top edges, well outside the blue
  // quad.
  const Probe probes[] = {
      {40, 120, red}, {280, 120, green}, {160, 120, blue}, {100, 20, red}, {220, 220, green}};
  for (const Probe& probe : probes) {
    Pixel got = ReadPixel(probe.x, probe.y);
    EXPECT_TRUE(Near(got, probe.color)) << probe.x << "," << probe.y << ": " << Text(got);
  }
  R_BindNullFBO();
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamingTest, ::testing::ValuesIn(TestSupport::kStreamingCases),
                         TestSupport::StreamingCaseName);

class MappedRanges : public StreamingTest {};

TEST_P(MappedRanges, TheBufferIsOrphanedWhenLessThanABatchIsLeft) {
  // 104,857 - 94,857 = 10,000 vertices left: one more batch fits.
  std::vector<shaderVertex_t> full(10000);
  for (std::size_t i = 0; i < full.size(); ++i) full[i].xyz[1] = float(i);
  // Sets the write position directly instead of streaming thousands of vertices to get there.
  tessStream.vertsWritten = 94857;
  StreamBatch(full, QuadIndexes());
  ExpectNoGLError();
  EXPECT_EQ(tessStream.vertexBase, 94857u);
  // The last vertex lands in slot 94,857 + 9,999 = 104,856, the final one of the buffer.
  EXPECT_EQ(StreamedVertexes(10000).back().xyz[1], 9999.0f);

  // 9,999 left: orphaned, the batch starts again at 0.
  tessStream.vertsWritten = 94858;
  // The quad needs only 4 vertices, but the room is judged by a full batch of 10,000, as the size
  // isn't known when the range is mapped.
  StreamBatch(Quad(-1, -1, 1, 1, {1, 2, 3, 4}), QuadIndexes());
  ExpectNoGLError();
  EXPECT_EQ(tessStream.vertexBase, 0u);
  EXPECT_EQ(tessStream.vertsWritten, 4u);
}

// Takes the mapped mode by its place in the table, so the order of kStreamingCases matters here.
INSTANTIATE_TEST_SUITE_P(Mode, MappedRanges, ::testing::Values(TestSupport::kStreamingCases[1]),
                         TestSupport::StreamingCaseName);

class PersistentRing : public StreamingTest {};

// Each rotation fences the segment it leaves, then waits for the fence of the one it enters and
// deletes it. The active segment thus never has a fence, while the others do, even right after
// start-up. The return value is the new segment's first vertex.
TEST_P(PersistentRing, TheFourthRotationWaitsForTheFenceOfTheFirstSegment) {
  bufferRing_t& ring = tessVertexRing;
  ASSERT_NE(ring.base, nullptr);
  EXPECT_EQ(ring.activeSegment, 0);
  EXPECT_EQ(ring.fences[0], nullptr);
  for (int segment = 1; segment < kRingSegments; ++segment)
    EXPECT_TRUE(glIsSync(ring.fences[segment]));

  EXPECT_EQ(R_RotateBufferRing(ring), 104857u);
  // Kept aside because the ring clears its slot when it returns to this segment, and the test must
  // still ask GL about the fence.
  GLsync leftFirst = ring.fences[0];
  EXPECT_TRUE(glIsSync(leftFirst));
  EXPECT_EQ(ring.fences[1], nullptr);
  EXPECT_EQ(R_RotateBufferRing(ring), 2 * 104857u);
  EXPECT_EQ(R_RotateBufferRing(ring), 3 * 104857u);
  EXPECT_TRUE(glIsSync(leftFirst));
  // From segment 3 the ring wraps to 0, which is where the first fence has to be waited for.
  EXPECT_EQ(R_RotateBufferRing(ring), 0u);
  EXPECT_EQ(ring.activeSegment, 0);
  // Waited for and deleted.
  EXPECT_FALSE(glIsSync(leftFirst));
  EXPECT_EQ(ring.fences[0], nullptr);
  ExpectNoGLError();
}

// With 94,858 vertices written, 9,999 are left, one short of a full batch. The ring moves on to
// segment 1, and the base counts from the start of the whole buffer, hence 104,857 rather than 0.
TEST_P(PersistentRing, ASegmentWithoutRoomForABatchIsLeft) {
  tessStream.vertsWritten = 104857 - 9999;
  StreamBatch(Quad(-1, -1, 1, 1, {1, 2, 3, 4}), QuadIndexes());
  EXPECT_EQ(tessVertexRing.activeSegment, 1);
  EXPECT_EQ(tessStream.vertexBase, 104857u);
  // The last colour byte of the third vertex shows that the read-back follows the base into the
  // second segment.
  EXPECT_EQ(StreamedVertexes(4)[2].color[3], 4);
}

INSTANTIATE_TEST_SUITE_P(Mode, PersistentRing, ::testing::Values(TestSupport::kStreamingCases[2]),
                         TestSupport::StreamingCaseName);

class StaticBuffers : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
  }
};

// Builds the expected bytes on the CPU with the layout functions and compares the whole buffer
// with them, so this checks the upload; the separate offsets and values below check the layout
// itself.
TEST_F(StaticBuffers, AStaticVertexBufferHoldsItsLayout) {
  const float positions[2][3][3] = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                                    {{10, 11, 12}, {13, 14, 15}, {16, 17, 18}}};
  const float coords[3][2] = {{0, 0.5f}, {1, 0.25f}, {-1, 2}};
  const uint8_t colors[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  // The 8, 4 and 12 are the bytes of one element in each source array. Only the positions have
  // frames, so they hold 2 × 3 elements where the others hold 3.
  const attributeSource_t sources[] = {
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, coords, 2, 8, 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, colors, 4, 4, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions, 3, 12, ATTR_OPTION_HAS_FRAMES},
  };
  std::size_t listed = vboList.size();
  VBO* vbo = R_CreateStaticVBO("test_VBO", sources, 3, 2);
  ASSERT_EQ(vboList.size(), listed + 1);
  EXPECT_STREQ(vbo->name, "test_VBO");
  EXPECT_EQ(vbo->attribBits, ATTR_TEXCOORD | ATTR_COLOR | ATTR_POSITION);
  // One frame is 3 positions of 12 bytes, so the second begins 36 bytes after the first.
  EXPECT_EQ(vbo->attribs[ATTR_INDEX_POSITION].frameOffset, 36);

  VBOLayout layout = R_ComputeVBOLayout(sources, 3, 2, configExt_.halfFloatVertexAvailable);
  std::vector<uint8_t> expected(layout.size);
  R_CopyVertexAttribute(layout.attribs[ATTR_INDEX_TEXCOORD], sources[0], 3, expected.data());
  R_CopyVertexAttribute(layout.attribs[ATTR_INDEX_COLOR], sources[1], 3, expected.data());
  // Copies 6 elements, 3 vertices in each of 2 frames; 3 would leave the second frame zero in the
  // expected bytes.
  R_CopyVertexAttribute(layout.attribs[ATTR_INDEX_POSITION], sources[2], 6, expected.data());
  std::vector<uint8_t> stored(vbo->size);
  R_BindVBO(vbo);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(stored.size()), stored.data());
  EXPECT_EQ(stored, expected);
  // The second frame's last position.
  float last[3];
  // Skips the first frame (36 bytes) and two positions of the second (24), which leads to {16, 17,
  // 18}.
  std::memcpy(last, stored.data() + vbo->attribs[ATTR_INDEX_POSITION].offset + 36 + 24, 12);
  EXPECT_EQ(last[2], 18.0f);
  GLint immutable = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
  EXPECT_EQ(immutable != 0, configExt_.bufferStorageAvailable);
  R_BindNullVBO();
  ExpectNoGLError();
}

TEST_F(StaticBuffers, IndexBuffers) {
  std::size_t listed = iboList.size();
  // Empty input gives no buffer and no entry in the list, so callers must expect null.
  EXPECT_EQ(R_CreateStaticIBO("none", nullptr, 0), nullptr);
  EXPECT_EQ(R_CreateStaticIBOFromTriangles("none", 0, nullptr), nullptr);
  EXPECT_EQ(iboList.size(), listed);

  const glIndex_t triangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
  IBO* ibo = R_CreateStaticIBOFromTriangles("test_IBO", 2, triangles);
  ASSERT_NE(ibo, nullptr);
  EXPECT_EQ(ibo->indexCount, 6u);
  // Six indexes of 4 bytes each.
  EXPECT_EQ(ibo->size, 24u);
  std::vector<glIndex_t> stored(6);
  R_BindIBO(ibo);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, stored.data());
  EXPECT_EQ(stored, (std::vector<glIndex_t>{0, 1, 2, 2, 3, 0}));
  R_BindNullIBO();
  // The unbind must also clear the tracked binding, or a later bind of the same buffer could be
  // skipped as already current.
  EXPECT_EQ(glState.currentIBO, nullptr);

  // The generic quad of start-up.
  ASSERT_NE(rendererGlobals.genericIBO, nullptr);
  R_BindIBO(rendererGlobals.genericIBO);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, stored.data());
  // Two triangles that share the edge between corners 0 and 2.
  EXPECT_EQ(stored, (std::vector<glIndex_t>{0, 2, 1, 0, 3, 2}));
  R_BindNullIBO();
}

TEST_F(StaticBuffers, StartUpMakesTheGradingPixelBufferAndTheLightsBuffer) {
  struct Case {
    GLenum target;
    uint32_t buffer;
    GLint size, usage;
  };
  ASSERT_TRUE(configExt_.realtimeLighting);
  const Case cases[] = {
      {GL_PIXEL_PACK_BUFFER, rendererGlobals.colorGradePBO, 16384, GL_STREAM_COPY},
      {GL_UNIFORM_BUFFER, rendererGlobals.dlightUBO, 49152, GL_DYNAMIC_DRAW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // A name that was generated but never bound is not yet a buffer to GL, so this shows more than
    // a nonzero name would.
    ASSERT_TRUE(glIsBuffer(c.buffer));
    glBindBuffer(c.target, c.buffer);
    GLint size = 0, usage = 0;
    glGetBufferParameteriv(c.target, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(c.target, GL_BUFFER_USAGE, &usage);
    glBindBuffer(c.target, 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(usage, c.usage);
  }
}

// Sizes are cut to whole KB: 4,194,280 bytes come to 4095 KB, while the index buffer's 4,194,304
// are exactly 4096. The totals are rounded to two decimals, so both read 4.00 MB.
TEST_F(StaticBuffers, ListVBOsPrintsEveryBufferAndTheTotals) {
  capture.Clear();
  Cmd::ExecuteCommandLine("listVBOs", false);
  const std::vector<std::string> expected = {
      " size          name",
      std::string(58, '-'),
      " 4095 KB tessVertexArray_VBO",
      "    0 KB generic_VBO",
      "    5 KB lighttile_VBO",  // a position and a place in the depth tiles per tile
      " 4096 KB tessVertexArray_IBO",
      "    0 KB generic_IBO",
      " 3 total VBOs",
      " 4.00 MB total vertices memory",
      " 2 total IBOs",
      " 4.00 MB total triangle indices memory",
  };
  // Compares all the lines, so an extra buffer, a missing one or a change in the order of creation
  // fails the test.
  EXPECT_EQ(capture.Lines(), expected);
}

}  // namespace
