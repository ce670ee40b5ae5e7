// The tessellator's streaming buffers on a started renderer, in each of the three modes, and a
// program of the test's own that draws batches of coloured vertices from them.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace TestSupport {

// The extension switch that leads to the mode (none for C), for a test's name.
struct StreamingCase {
  StreamingMode mode;
  const char* name;
  const char* switchOff;
};
const StreamingCase kStreamingCases[] = {
    {StreamingMode::A, "PlainUploads", "r_arb_map_buffer_range"},
    {StreamingMode::B, "MappedRanges", "r_arb_buffer_storage"},
    {StreamingMode::C, "PersistentRing", nullptr},
};
std::string StreamingCaseName(const ::testing::TestParamInfo<StreamingCase>& info);
// Test names show the mode's name, not the record's bytes.
void PrintTo(const StreamingCase& streamingCase, std::ostream* out);

class StreamingTest : public RendererTest, public ::testing::WithParamInterface<StreamingCase> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a batch of the vertices (only position and colour set) and indexes through
  // Tess_MapVBOs and Tess_UpdateVBOs.
  void StreamBatch(const std::vector<shaderVertex_t>& verts, const std::vector<glIndex_t>& indexes,
                   bool forceCPU = false);
  // Draws the batch last streamed into the bound framebuffer with the colour program.
  void DrawStreamedBatch();
  // An axis-aligned quad in normalised device coordinates, and its two triangles.
  static std::vector<shaderVertex_t> Quad(float x0, float y0, float x1, float y1,
                                          std::array<uint8_t, 4> color);
  static std::vector<glIndex_t> QuadIndexes();

  // What the streaming buffers hold at the batch last streamed.
  std::vector<shaderVertex_t> StreamedVertexes(uint32_t count);
  std::vector<glIndex_t> StreamedIndexes(uint32_t count);

  ShaderProgram program_{};
};

// The colour of the bound framebuffer's pixel.
std::array<uint8_t, 4> ReadPixel(int x, int y);

}  // namespace TestSupport
