#include "engine/renderer/backend/tess/QuadStamps.h"

#include <cstring>

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

constexpr float kStampTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Two triangles over the four vertices from the batch's end, one colour and tangent frame for
// all. The shared parts are worked out once and every field is stored in order, never read
// back: the window may be write-combined memory.
void AppendQuad(const vec3_t corners[4], const vec4_t color, const int16_t qtangent[4]) {
  Tess_CheckOverflow(4, 6);
  TessStream& stream = tessStream;
  const glIndex_t base = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  indexes[0] = base;
  indexes[1] = base + 1;
  indexes[2] = base + 3;
  indexes[3] = base + 3;
  indexes[4] = base + 1;
  indexes[5] = base + 2;
  // Bytes kept apart, not packed on the stack: reading back a word of just-stored bytes stalls.
  const uint8_t red = uint8_t(color[0] * 255.0f), green = uint8_t(color[1] * 255.0f);
  const uint8_t blue = uint8_t(color[2] * 255.0f), alpha = uint8_t(color[3] * 255.0f);
  uint64_t packedFrame;
  std::memcpy(&packedFrame, qtangent, sizeof(packedFrame));
  shaderVertex_t* out = stream.verts + base;
  for (int v = 0; v < 4; ++v) {
    shaderVertex_t& vertex = out[v];
    VectorCopy(corners[v], vertex.xyz);
    vertex.color[0] = red;
    vertex.color[1] = green;
    vertex.color[2] = blue;
    vertex.color[3] = alpha;
    std::memcpy(vertex.qtangents, &packedFrame, sizeof(packedFrame));
    vertex.texCoords[0] = kStampTexCoords[v][0];
    vertex.texCoords[1] = kStampTexCoords[v][1];
    // Stamps have no lightmap.
    vertex.texCoords[2] = vertex.texCoords[3] = 0.0f;
  }
  stream.numVertexes += 4;
  stream.numIndexes += 6;
}

}  // namespace

void Tess_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up,
                          const vec4_t color) {
  GL_LogComment("--- Tess_AddQuadStampExt ---\n");
  // The corners are origin + left + up, origin - left + up and their mirrors through origin.
  vec3_t rising, falling;
  VectorAdd(left, up, rising);
  VectorSubtract(left, up, falling);
  vec3_t corners[4];
  VectorAdd(origin, rising, corners[0]);
  VectorSubtract(origin, falling, corners[1]);
  VectorSubtract(origin, rising, corners[2]);
  VectorAdd(origin, falling, corners[3]);
  // Sprites of one view share their axes: the frame is packed again only when they change.
  static vec3_t lastLeft, lastUp, lastNormal;
  static int16_t qtangent[4];
  static bool packed = false;
  vec3_t normal;
  VectorNegate(backEnd.viewParms.camera.axis[0], normal);
  if (!packed || !VectorCompare(left, lastLeft) || !VectorCompare(up, lastUp) ||
      !VectorCompare(normal, lastNormal)) {
    R_TBNToQTangents(left, up, normal, qtangent);
    VectorCopy(left, lastLeft);
    VectorCopy(up, lastUp);
    VectorCopy(normal, lastNormal);
    packed = true;
  }
  AppendQuad(corners, color, qtangent);
}

void Tess_AddQuadStampExt2(const vec4_t quad[4], const vec4_t color) {
  GL_LogComment("--- Tess_AddQuadStampExt2 ---\n");
  vec3_t corners[4];
  for (int v = 0; v < 4; ++v) VectorCopy(quad[v], corners[v]);
  vec3_t normal, tangent, binormal;
  R_CalcFaceNormal(normal, corners[0], corners[1], corners[2]);
  R_CalcTangents(tangent, binormal, corners[0], corners[1], corners[2], kStampTexCoords[0],
                 kStampTexCoords[1], kStampTexCoords[2]);
  int16_t qtangent[4];
  R_TBNToQTangents(tangent, binormal, normal, qtangent);
  AppendQuad(corners, color, qtangent);
}

void Tess_AddQuadStamp2(const vec4_t quad[4], const vec4_t color) {
  Tess_AddQuadStampExt2(quad, color);
}

void Tess_AddCube(const vec3_t origin, const vec3_t mins, const vec3_t maxs, const vec4_t color) {
  vec3_t low, high;
  VectorAdd(origin, mins, low);
  VectorAdd(origin, maxs, high);
  // Corner c of the box takes high on the axes whose bit is set in c.
  auto corner = [&](int c, vec4_t out) {
    for (int i = 0; i < 3; ++i) out[i] = (c >> i & 1) != 0 ? high[i] : low[i];
    out[3] = 1.0f;
  };
  // Each face's corners, wound around the face.
  constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& face : kFaces) {
    vec4_t quad[4];
    for (int v = 0; v < 4; ++v) corner(face[v], quad[v]);
    Tess_AddQuadStampExt2(quad, color);
  }
}
