/*
 * Collects coloured lines in the shared tessellator stream and draws them as outlined triangles
 * with the generic program. RB_BeginDebugLines opens a batch, the add functions all end up in
 * AddTriangle, and RB_EndDebugLines draws the rest. A batch that fills up is drawn and reopened on
 * the way, so callers may add any number of lines between the two calls. The matrices are read
 * when a batch is drawn, not when a line is added, so they must stay the same from the first line
 * to the end.
 */
#include "engine/renderer/backend/debug/DebugLines.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The generic program's colour generators that take the vertex colour as it is.
constexpr int kVertexColor = 5;
constexpr int kVertexAlpha = 3;
constexpr float kNoAlphaTest = 1.5f;

// A line is a triangle with two equal corners: outlined, it is the line itself.
constexpr int kTriangleIndexes = 3;

void BeginBatch() { Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, true, -1, 0); }

void DrawBatch() {
  TessStream& stream = tessStream;
  // Vertexes and indexes are added together, so no indexes means that nothing was added and there
  // is nothing to clear either.
  if (stream.numIndexes == 0) return;
  Tess_UpdateVBOs();
  R_BindVBO(stream.vbo);
  R_BindIBO(stream.ibo);

  GLShader_generic& program = Tess_SelectGenericProgram(false, false);
  program.BindProgram(0);
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_TextureMatrix::SetValue(false, identity);
  // RB_BeginDebugLines loads the view's world matrix, so a caller that wants another space loads
  // its own matrix after that call and before its first line.
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  program.u_AlphaThreshold::SetValue(kNoAlphaTest);
  program.u_ColorModulate::SetUniform_ColorModulate(kVertexColor, kVertexAlpha, false, 1.0f);
  program.u_Color::SetValue(0.0f, 0.0f, 0.0f, 0.0f);
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));
  GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
  // A triangle collapsed to a line has no front or back, so culling is turned off.
  GL_Cull(CT_TWO_SIDED);
  program.SetVertexAttribPointers();
  Tess_DrawElements();
  Tess_Clear();
}

void SetVertex(shaderVertex_t& vertex, const vec3_t position, const DebugColor color) {
  // The stream is reused from batch to batch: clearing the vertex first keeps older values out of
  // the fields not set here.
  vertex = {};
  VectorCopy(position, vertex.xyz);
  for (int c = 0; c < 4; ++c) vertex.color[c] = color[c];
}

// Three corners, two of them equal for a line.
void AddTriangle(const vec3_t a, const vec3_t b, const vec3_t c, const DebugColor color) {
  TessStream& stream = tessStream;
  // The test leaves a little room at the end: once kMaxBatchVertexes - 3 vertexes are in, the next
  // triangle goes to a new batch.
  if (int(stream.numVertexes) + 3 >= kMaxBatchVertexes ||
      int(stream.numIndexes) + kTriangleIndexes >= kMaxBatchIndexes) {
    DrawBatch();
    BeginBatch();
  }
  // The count is read after the possible flush, which has set it back, so the indexes fit the
  // batch the vertices land in.
  glIndex_t v = stream.numVertexes;
  SetVertex(stream.verts[v], a, color);
  SetVertex(stream.verts[v + 1], b, color);
  SetVertex(stream.verts[v + 2], c, color);
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  indexes[0] = v;
  indexes[1] = v + 1;
  indexes[2] = v + 2;
  stream.numVertexes += 3;
  stream.numIndexes += kTriangleIndexes;
}

}  // namespace

void RB_BeginDebugLines() {
  Tess_End();
  GL_LoadModelViewMatrix(backEnd.viewParms.worldOrientation.modelViewMatrix);
  BeginBatch();
}

void RB_AddDebugLine(const vec3_t from, const vec3_t to, const DebugColor color) {
  AddTriangle(from, to, to, color);
}

void RB_AddDebugTriangle(const vec3_t a, const vec3_t b, const vec3_t c, const DebugColor color) {
  AddTriangle(a, b, c, color);
}

void RB_AddDebugBox(const vec3_t corners[8], const DebugColor color) {
  for (int i = 0; i < 8; ++i) {
    // Each edge once: from the corner whose bit is clear to the one whose bit is set.
    for (int bit = 1; bit < 8; bit <<= 1) {
      // Corner 0 starts three edges, corner 5 (binary 101) only the one to 7, and corner 7 none.
      if ((i & bit) == 0) RB_AddDebugLine(corners[i], corners[i | bit], color);
    }
  }
}

void RB_BoxCorners(const vec3_t bounds[2], const vec3_t axis[3], const vec3_t origin,
                   vec3_t corners[8]) {
  for (int i = 0; i < 8; ++i) {
    // Corner 5 (binary 101) takes the second x, the first y and the second z.
    vec3_t local = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
    VectorCopy(origin, corners[i]);
    // The axes are used as they come, without normalizing, so a scaled axis stretches the box
    // along with it.
    for (int k = 0; k < 3; ++k) VectorMA(corners[i], local[k], axis[k], corners[i]);
  }
}

void RB_EndDebugLines() { DrawBatch(); }
