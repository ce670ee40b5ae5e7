/*
 * Measures how much of a small quad at each of the scene's test positions is visible, using
 * occlusion queries. Issue draws the quad twice with colour writes off, first without and then
 * with the depth test, and ReadResult later divides the two sample counts. Results are collected
 * on a later call and never waited for, so a test keeps its old result until both queries have
 * finished. The depth buffer must already hold the occluders when RB_RenderVisTests runs.
 */
#include "engine/renderer/backend/view/VisTestPass.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VisTestQueries.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kVisibleQuery = 0;
constexpr int kTotalQuery = 1;
constexpr uint32_t kCountAll = GLS_COLORMASK_BITS | GLS_DEPTHTEST_DISABLE;
// The depth test is on, but without GLS_DEPTHMASK_TRUE the quad leaves no depth behind to hide
// later surfaces.
constexpr uint32_t kCountVisible = GLS_COLORMASK_BITS;

bool Available(GLuint query) {
  GLint available = 0;
  glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
  return available != 0;
}

// Takes both results when both are there.
bool ReadResult(const VisTestQuery& query, visTest_t& test) {
  if (!Available(query.queries[kVisibleQuery]) || !Available(query.queries[kTotalQuery])) {
    return false;
  }
  GLuint visible = 0, total = 0;
  glGetQueryObjectuiv(query.queries[kVisibleQuery], GL_QUERY_RESULT, &visible);
  glGetQueryObjectuiv(query.queries[kTotalQuery], GL_QUERY_RESULT, &total);
  // With 30 of 120 samples passing the result is 0.25. A quad that covers no samples, such as one
  // off screen, counts as hidden.
  test.result = total != 0 ? float(visible) / float(total) : 0.0f;
  return true;
}

void SetVertex(shaderVertex_t& vertex, const vec3_t position) {
  vertex = {};
  VectorCopy(position, vertex.xyz);
}

// The test's quad facing the view, in the tessellator's batch.
void WriteQuad(const visTest_t& test) {
  const viewParameters_t& view = backEnd.viewParms;
  const float* viewOrigin = view.worldOrientation.viewOrigin;
  vec3_t towardViewer, centre;
  VectorSubtract(viewOrigin, test.position, towardViewer);
  VectorNormalize(towardViewer);
  // Moving the centre toward the viewer by depthOffset keeps a test placed on a surface from being
  // hidden by that surface.
  VectorMA(test.position, test.depthOffset, towardViewer, centre);
  vec3_t left, up;
  VectorScale(view.camera.axis[1], test.halfExtent, left);
  VectorScale(view.camera.axis[2], test.halfExtent, up);
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  TessStream& stream = tessStream;
  for (int i = 0; i < 4; ++i) {
    vec3_t corner;
    VectorMA(centre, signs[i][0], left, corner);
    VectorMA(corner, signs[i][1], up, corner);
    // The corners are written from index 0, so the batch has to be empty, as it is right after
    // Tess_Begin.
    SetVertex(stream.verts[i], corner);
  }
  const glIndex_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) stream.indexes[i] = quad[i];
  stream.numVertexes = 4;
  stream.numIndexes = 6;
}

void CountSamples(GLuint query, uint32_t state) {
  GL_State(state);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  Tess_DrawElements();
  glEndQuery(GL_SAMPLES_PASSED);
}

void Issue(const visTest_t& test, VisTestQuery& query) {
  Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, true, -1, 0);
  WriteQuad(test);
  Tess_UpdateVBOs();
  R_BindVBO(tessStream.vbo);
  R_BindIBO(tessStream.ibo);
  GL_VertexAttribPointers(ATTR_POSITION);

  // The quad is placed in the world: the view's world orientation, whatever entity was last.
  const orientationr_t& world = backEnd.viewParms.worldOrientation;
  GL_LoadModelViewMatrix(world.modelViewMatrix);
  matrix_t identity;
  MatrixIdentity(identity);
  GLShader_generic& program = Tess_SelectGenericProgram(false, false);
  program.BindProgram(0);
  program.u_ColorModulate::SetValue(0, 0, 0, 0);
  program.u_Color::SetValue(1, 1, 1, 1);
  // Above any alpha: never discards.
  program.u_AlphaThreshold::SetValue(1.5f);
  program.u_ViewOrigin::SetValue(world.viewOrigin[0], world.viewOrigin[1], world.viewOrigin[2]);
  program.u_ModelMatrix::SetValue(false, identity);
  // Read after the world's model-view matrix was loaded, so that the product does not belong to
  // the last entity drawn.
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  program.u_TextureMatrix::SetValue(false, identity);
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));

  CountSamples(query.queries[kTotalQuery], kCountAll);
  CountSamples(query.queries[kVisibleQuery], kCountVisible);
  // Both counts draw the same uploaded quad, so the batch may be cleared only after the second.
  Tess_Clear();
  query.issued = true;
}

}  // namespace

void RB_RenderVisTests() {
  const renderRefdef_t& refdef = backEnd.refdef;
  for (int i = 0; i < refdef.numVisTests; ++i) {
    visTest_t& test = refdef.visTests[i];
    // Handles count from 1, so handle 1 uses query slot 0.
    if (test.handle < 1 || test.handle > kMaxVisTests) continue;
    VisTestQuery& query = visTestQueries[test.handle - 1];
    if (query.issued && !test.changed) {
      // An unfinished query is left alone: beginning it again would discard its count, and a slow
      // one might never deliver. A changed test skips this and is issued again at once, as its
      // pending count belongs to the old quad.
      if (!ReadResult(query, test)) continue;
      query.issued = false;
    }
    Issue(test, query);
  }
}
