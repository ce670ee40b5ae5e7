// The data of one surface's static vertex buffer that the file does not hold as stored: positions
// scaled for 16-bit normalised storage and the tangent frame of every vertex in every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/models/mdv/Md3File.h"

// The model's +-512 units map to +-1; the vertex program scales back.
constexpr float kMd3PositionStorageScale = 1.0f / 512.0f;

struct md3VertexData_t {
  std::vector<float> positions;    // 3 per vertex per frame, scaled
  std::vector<int16_t> qtangents;  // 4 per vertex per frame
};

// Tangents and binormals are summed over a vertex's triangles in each frame, then normalised (a
// zero sum stays zero) and packed with the frame's normal.
void R_MD3VertexData(const md3Surface_t& surface, int numFrames, md3VertexData_t& out);
