/*
 * Collects debug points, lines, triangles and quads in the tessellator's stream and draws each
 * batch with the generic program. The file-wide batch holds the kind, size and depth writing that
 * the functions share; vertices may only be added between DebugDrawBegin, which sets GL up, and
 * DebugDrawEnd, which uploads, draws and clears the stream. RB_DebugDrawView restores the view's
 * target and projection, then replays recorded batches through these same three calls.
 */
#include "engine/renderer/backend/view/DebugGeometry.h"

#include <array>
#include <cstring>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The generic program's colour generators that take the vertex colour as it is.
constexpr int kVertexColor = 5;
constexpr int kVertexAlpha = 3;
constexpr float kNoAlphaTest = 1.5f;
constexpr uint32_t kBlendedState = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;

// The limits are multiples of the vertices each primitive takes, so a split at a full batch never
// cuts one in two: 9998 / 2 = 4999 lines, 9999 / 3 = 3333 triangles, 9996 / 4 = 2499 quads.
struct KindSetting {
  GLenum mode;
  uint32_t limit;
};
// Core contexts have no quads: they are drawn as two triangles each.
constexpr std::array<KindSetting, kDebugDrawKinds> kKinds = {
    {{GL_POINTS, 9999}, {GL_LINES, 9998}, {GL_TRIANGLES, 9999}, {GL_TRIANGLES, 9996}}};

struct DebugBatch {
  bool open = false;
  debugDrawKind_t kind = debugDrawKind_t::POINTS;
  float size = 1;
  // Neither DebugDrawBegin nor DebugDrawEnd changes this. It has to be set before DebugDrawBegin,
  // since SetUpProgram turns it into GL state there.
  bool depthWrite = true;
};
DebugBatch batch;

const KindSetting& BatchKind() { return kKinds[std::size_t(batch.kind)]; }

void SetUpProgram() {
  GLShader_generic& program = Tess_SelectGenericProgram(false, false);
  program.BindProgram(0);
  GL_State(kBlendedState | (batch.depthWrite ? GLS_DEPTHMASK_TRUE : 0));
  GL_Cull(CT_FRONT_SIDED);
  program.u_AlphaThreshold::SetValue(kNoAlphaTest);
  program.u_ColorModulate::SetUniform_ColorModulate(kVertexColor, kVertexAlpha, false, 1.0f);
  program.u_Color::SetValue(0.0f, 0.0f, 0.0f, 0.0f);
  // Sampling white leaves the vertex colour as it is, whatever the texture coordinates.
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_TextureMatrix::SetValue(false, identity);
  // Positions are in world space, so an entity's orientation left from earlier drawing must not
  // apply. The matrix is loaded before its product with the projection is read from glState.
  backEnd.orientation = backEnd.viewParms.worldOrientation;
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  GL_CheckErrors(__FILE__, __LINE__);
}

}  // namespace

void DebugDrawBegin(debugDrawKind_t kind, float size) {
  if (batch.open) DebugDrawEnd();
  Tess_End();
  // The non-drawing iterator leaves the draw call to DebugDrawEnd; the Tess_End before it flushes
  // surfaces still waiting in the same stream.
  Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, true, -1, 0);
  batch.open = true;
  batch.kind = kind;
  batch.size = size;
  if (kind == debugDrawKind_t::POINTS) glPointSize(size);
  if (kind == debugDrawKind_t::LINES) glLineWidth(size);
  SetUpProgram();
}

void DebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord) {
  TessStream& stream = tessStream;
  if (stream.numVertexes >= BatchKind().limit) {
    // A copy, because DebugDrawBegin writes to batch while the new batch takes its settings from
    // the old.
    const DebugBatch full = batch;
    DebugDrawEnd();
    batch.depthWrite = full.depthWrite;
    DebugDrawBegin(full.kind, full.size);
  }
  const glIndex_t number = stream.numVertexes;
  shaderVertex_t& vertex = stream.verts[number];
  VectorCopy(position, vertex.xyz);
  // The four bytes are copied in memory order, without any conversion of channels.
  std::memcpy(vertex.color, &color, sizeof color);
  if (texCoord != nullptr) {
    vertex.texCoords[0] = texCoord[0];
    vertex.texCoords[1] = texCoord[1];
  }
  ++stream.numVertexes;
  // Points, lines and triangles index their vertices in order. A quad gets its six indexes only
  // with its fourth vertex: for vertices 4 to 7, number is 7 and first is 4, giving 4, 5, 6 and 4,
  // 6, 7. An unfinished quad therefore draws nothing.
  if (batch.kind != debugDrawKind_t::QUADS) {
    stream.indexes[stream.numIndexes++] = number;
  } else if (stream.numVertexes % 4 == 0) {
    const glIndex_t first = number - 3;
    for (glIndex_t corner : {0u, 1u, 2u, 0u, 2u, 3u}) {
      stream.indexes[stream.numIndexes++] = first + corner;
    }
  }
}

void DebugDrawEnd() {
  TessStream& stream = tessStream;
  Tess_UpdateVBOs();
  R_BindVBO(stream.vbo);
  R_BindIBO(stream.ibo);
  gl_genericShader->SetVertexAttribPointers();
  if (glState.currentVBO != nullptr && glState.currentIBO != nullptr) {
    // Indexes start at indexBase when the stream's own buffer is bound, and the offset is in
    // bytes: a base of 300 starts at byte 1200.
    const uint32_t first = glState.currentIBO == stream.ibo ? stream.indexBase : 0;
    glDrawElements(BatchKind().mode, GLsizei(stream.numIndexes), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(glIndex_t)));
    GL_CheckErrors(__FILE__, __LINE__);
    BackEndCounters& pc = backEnd.pc;
    ++pc.drawElements;
    pc.vertexes += int(stream.numVertexes);
    pc.indexes += int(stream.numIndexes);
  }
  // Runs even when no buffers were bound and nothing was drawn, so the next batch starts from
  // vertex 0.
  Tess_Clear();
  glLineWidth(1);
  glPointSize(1);
  batch.open = false;
}

void RB_ReplayDebugDraw(const DebugDrawRecording& recording, int first, int count) {
  for (int b = first; b < first + count; ++b) {
    const DebugDrawBatch& recorded = recording.batches[std::size_t(b)];
    // Set ahead of DebugDrawBegin, which bakes it into the GL state.
    batch.depthWrite = recorded.depthWrite;
    DebugDrawBegin(recorded.kind, recorded.size);
    for (int v = 0; v < recorded.numVertexes; ++v) {
      const DebugDrawVertexRecord& vertex =
          recording.vertexes[std::size_t(recorded.firstVertex + v)];
      DebugDrawVertex(vertex.position, vertex.color, vertex.texCoord);
    }
    DebugDrawEnd();
  }
}

const RenderCommand* RB_DebugDrawView(const DebugDrawCommand& command) {
  // Into the picture and depth the view left, with its projection.
  RB_BindMainFBO();
  RB_SetupViewParms();
  // The command holds only a pointer and a range, so the recording must outlive the queued
  // command.
  RB_ReplayDebugDraw(*command.recording, command.firstBatch, command.numBatches);
  return NextCommand(&command);
}
