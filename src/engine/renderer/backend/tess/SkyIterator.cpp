/*
 * Draws the sky wherever a batch with a sky shader shows it. The iterator drops the batch's
 * geometry, loads the cube from R_BuildSkyBox in its place, and centres it on the viewer with its
 * own model-view matrix and a flattened depth range. DrawSkyStages then draws the outer box, if
 * there is one, and the cloud stages over it. The matrices and depth range are shared GL state, so
 * they are put back before returning.
 */
#include "engine/renderer/backend/tess/SkyBox.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The matrices the sky replaces while it draws.
struct SavedMatrices {
  matrix_t projection;
  matrix_t modelView;
};

// Copies the values at the current stack level, because the loads that follow replace them there.
SavedMatrices SaveMatrices() {
  SavedMatrices saved;
  MatrixCopy(glState.projectionMatrix[glState.stackIndex], saved.projection);
  MatrixCopy(glState.modelViewMatrix[glState.stackIndex], saved.modelView);
  return saved;
}

// The view's rotation with the box about the viewer: the sky never comes nearer.
void LoadSkyModelView() {
  const orientationr_t& world = backEnd.viewParms.worldOrientation;
  matrix_t aboutViewer;
  // Column-major: axis i fills elements 4i to 4i+2 and the view origin fills 12 to 14. The box is
  // moved to the viewer and the view matrix takes the same distance off again, so a viewer at x =
  // 500 sees what one at 0 does.
  MatrixIdentity(aboutViewer);
  for (int axis = 0; axis < 3; ++axis) {
    for (int row = 0; row < 3; ++row) aboutViewer[axis * 4 + row] = world.axis[axis][row];
    aboutViewer[12 + axis] = world.viewOrigin[axis];
  }
  matrix_t modelView;
  MatrixMultiply(world.viewMatrix, aboutViewer, modelView);
  GL_LoadModelViewMatrix(modelView);
}

void DrawSkyStages(GLShader_skybox& program) {
  const shader_t& shader = *tess.surfaceShader;
  if (shader.skyOuterBox != nullptr) {
    GL_State(GLS_DEPTHMASK_TRUE);
    program.u_ColorMapCube::SetValueBindless(GL_BindToTMU(0, shader.skyOuterBox));
    program.u_UseCloudMap::SetValue(false);
    program.u_AlphaThreshold::SetFromStateBits(0, 255);
    Tess_DrawElements();
    // Draws the same box again as white lines, with the depth test always passing so none are
    // hidden.
    if (r_showTris->integer != 0) {
      GL_State(GLS_POLYMODE_LINE | GLS_DEPTHFUNC_ALWAYS);
      program.u_ColorMapCube::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteCubeImage));
      Tess_DrawElements();
    }
  }
  program.u_UseCloudMap::SetValue(true);
  program.u_CloudHeight::SetValue(shader.skyCloudHeight);
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (!Tess_StageIsActive(*stage)) continue;
    // Must run before the upload below, which reads the matrix from tess.svars.
    Tess_ComputeTexMatrices(stage);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
    // The clouds use unit 1, leaving unit 0 to the cube map; a stage without an image gets the
    // default one.
    image_t* cloud = stage->bundles[TB_COLORMAP].images[0];
    program.u_CloudMap::SetValueBindless(
        GL_BindToTMU(1, cloud != nullptr ? cloud : rendererGlobals.defaultImage));
    program.u_AlphaThreshold::SetFromStateBits(stage->glState, 255);
    GL_State(stage->glState);
    if (stage->type == stageKind_t::COLORMAP) Tess_DrawElements();
  }
}

}  // namespace

void Tess_StageIteratorSky() {
  // Cleared ahead of the early returns, so the flag is reset even when no sky is drawn.
  materialSystemHooks.skyBatch = false;
  if (tess.surfaceShader == nullptr) return;
  GL_LogComment("--- Tess_StageIteratorSky( %s, %i vertices, %i triangles ) ---\n",
                tess.surfaceShader->name, int(tessStream.numVertexes),
                int(tessStream.numIndexes) / 3);
  // The batch's own geometry only says that sky is seen; the box stands for it.
  if (!r_drawSky.Get() || rendererGlobals.skybox == nullptr) return;
  const SavedMatrices saved = SaveMatrices();
  if (backEnd.viewParms.recursionDepth > 0) {
    GL_LoadProjectionMatrix(backEnd.viewParms.projectionMatrix);
  }
  LoadSkyModelView();
  GL_Cull(CT_BACK_SIDED);
  // With both ends of the range equal, the whole box lands on one depth: 1 puts it behind the
  // scene, 0 in front of it when r_showSky is set.
  const float depth = r_showSky->integer != 0 ? 0.0f : 1.0f;
  glDepthRange(depth, depth);

  // The counts must be zero before the box is added, or the batch's own triangles would be drawn
  // with it.
  tessStream.numVertexes = 0;
  tessStream.numIndexes = 0;
  tess.multiDrawPrimitives = 0;
  Tess_Surface(rendererGlobals.skybox->surface);
  GLShader_skybox& program = *gl_skyboxShader;
  program.BindProgram(0);
  matrix_t identity;
  MatrixIdentity(identity);
  // The box is centred on the viewer: its corners are the directions to the sky.
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_ViewOrigin::SetValue(0.0f, 0.0f, 0.0f);
  // Read only after the projection and model-view loads above, so that it includes them.
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  GL_VertexAttribPointers(ATTR_POSITION);
  DrawSkyStages(program);

  // Without this, later drawing would stay flattened to the sky's single depth.
  glDepthRange(0.0f, 1.0f);
  backEnd.skyDrawn = true;
  GL_LoadProjectionMatrix(saved.projection);
  GL_LoadModelViewMatrix(saved.modelView);
  GL_CheckErrors(__FILE__, __LINE__);
}
