#include "engine/renderer/backend/tess/QuadStamps.h"

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

constexpr float kStampTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Two triangles over the four vertices from the batch's end, one tangent frame for all.
void AppendQuad(const vec3_t corners[4], const vec4_t color, const int16_t qtangent[4]) {
  Tess_CheckOverflow(4, 6);
  TessStream& stream = tessStream;
  const uint32_t base = stream.numVertexes;
  const glIndex_t pattern[6] = {0, 1, 3, 3, 1, 2};
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  for (int i = 0; i < 6; ++i) indexes[i] = base + pattern[i];
  for (int v = 0; v < 4; ++v) {
    shaderVertex_t& vertex = stream.verts[base + uint32_t(v)];
    VectorCopy(corners[v], vertex.xyz);
    for (int c = 0; c < 4; ++c) vertex.color[c] = uint8_t(color[c] * 255.0f);
    for (int q = 0; q < 4; ++q) vertex.qtangents[q] = qtangent[q];
    vertex.texCoords[0] = kStampTexCoords[v][0];
    vertex.texCoords[1] = kStampTexCoords[v][1];
  }
  stream.numVertexes += 4;
  stream.numIndexes += 6;
}

}  // namespace

void Tess_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up,
                          const vec4_t color) {
  GL_LogComment("--- Tess_AddQuadStampExt ---\n");
  vec3_t corners[4];
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int v = 0; v < 4; ++v) {
    for (int i = 0; i < 3; ++i) {
      corners[v][i] = origin[i] + signs[v][0] * left[i] + signs[v][1] * up[i];
    }
  }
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
