// The tiled renderer's light culling after a scene's first depth pre-pass: two reductions of the
// depth buffer to each 16 × 16 pixel tile's nearest and farthest eye distance, then per light
// layer the list of the layer's lights whose spheres reach into each tile.
#include <cmath>

#include "engine/renderer/backend/view/LightPasses.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The first reduction shrinks the depth buffer by 4 each way and the second by 4 again, which
// makes the 16 pixel tile.
constexpr int kQuarter = 4;
constexpr int kTileSize = 16;

// Dividing by 360 rather than 180 halves the angle: 90 degrees gives tan 45 = 1.
float HalfAngleTangent(float degrees) { return std::tan(degrees * float(M_PI) / 360.0f); }

// Viewport and scissor both follow the target's size, or the view's own scissor could cut the pass
// short.
void DrawInto(FBO* fbo, int width, int height, u_ModelViewProjectionMatrix& program) {
  R_BindFBO(fbo);
  GL_Viewport(0, 0, width, height);
  GL_Scissor(0, 0, width, height);
  RB_FullScreenPass(program);
}

// When this fails, lightTilesBuilt keeps the false that RB_SetupLights gave it.
bool TilesCanBeBuilt() {
  const RendererFramebuffers& fbos = rendererGlobals.fbos;
  return backEnd.tiledLightCount > 0 && fbos.depthtile1 != nullptr && fbos.depthtile2 != nullptr &&
         fbos.lighttile != nullptr && rendererGlobals.lighttileVBO != nullptr &&
         gl_depthtile1Shader != nullptr && gl_depthtile2Shader != nullptr &&
         gl_lighttileShader != nullptr;
}

// One point per tile, into each layer of the light-tile image in turn.
void DrawLightLayers(GLShader_lighttile& program) {
  const image_t* tiles = rendererGlobals.renderTargets.lighttile;
  VBO* points = rendererGlobals.lighttileVBO;
  R_BindVBO(points);
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_TEXCOORD);
  // Core contexts treat points as sprites without being told, and reject this switch as an invalid
  // enum.
  const bool pointSprites = !glConfigExt.glCoreProfile;
  for (int layer = 0; layer < glConfigExt.realtimeLightLayers; ++layer) {
    R_AttachFBOTexture3D(tiles->glTexture, layer);
    program.u_lightLayer::SetValue(layer);
    GL_Viewport(0, 0, tiles->width, tiles->height);
    GL_Scissor(0, 0, tiles->width, tiles->height);
    if (pointSprites) glEnable(GL_POINT_SPRITE);
    // Lets the vertex program choose the point size instead of glPointSize.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glDrawArrays(GL_POINTS, 0, GLsizei(points->vertexCount));
    ++backEnd.pc.drawElements;
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (pointSprites) glDisable(GL_POINT_SPRITE);
  }
}

}  // namespace

// Runs three passes in a fixed order, each reading what the one before wrote: scene depth to
// quarter size, quarter size to tiles, tiles to light lists.
void RB_RenderPostDepthLightTile() {
  if (!TilesCanBeBuilt()) return;
  const RendererFramebuffers& fbos = rendererGlobals.fbos;
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  const viewParameters_t& view = backEnd.viewParms;
  const float tanX = HalfAngleTangent(view.fovX), tanY = HalfAngleTangent(view.fovY);
  const float zFar = view.farDistance;
  GL_State(GLS_DEPTHTEST_DISABLE);
  GL_Cull(CT_TWO_SIDED);

  GLShader_depthtile1& first = *gl_depthtile1Shader;
  first.BindProgram(0);
  // The first two values are the view's width and height at distance 1 divided by the pixels: 90
  // degrees across 1920 pixels gives 2 / 1920, about 0.00104 per pixel.
  first.u_zFar::SetValue(2.0f * tanX / float(glConfig.vidWidth),
                         2.0f * tanY / float(glConfig.vidHeight), zFar);
  first.u_DepthMap::SetValueBindless(GL_BindToTMU(0, targets.currentDepth));
  // Rounds up so that a partial block at the edge still gets a texel: 1366 pixels make (1366 + 3)
  // / 4 = 342.
  DrawInto(fbos.depthtile1, (glConfig.vidWidth + kQuarter - 1) / kQuarter,
           (glConfig.vidHeight + kQuarter - 1) / kQuarter, first);

  GLShader_depthtile2& second = *gl_depthtile2Shader;
  second.BindProgram(0);
  second.u_DepthMap::SetValueBindless(GL_BindToTMU(0, targets.depthtile1));
  // Likewise for tiles: 1080 rows make (1080 + 15) / 16 = 68, the last tile only half covered.
  DrawInto(fbos.depthtile2, (glConfig.vidWidth + kTileSize - 1) / kTileSize,
           (glConfig.vidHeight + kTileSize - 1) / kTileSize, second);

  R_BindFBO(fbos.lighttile);
  GLShader_lighttile& lights = *gl_lighttileShader;
  lights.BindProgram(0);
  lights.u_ModelMatrix::SetValue(false, view.worldOrientation.modelViewMatrix);
  // Bounds the program's reading of the light buffer, whose contents past the packed records are
  // undefined.
  lights.u_numLights::SetValue(backEnd.tiledLightCount);
  // The program takes the view's slopes from the far plane; an infinite one has none.
  const float slopeDepth = zFar > 0 ? zFar : 1.0f;
  // The slopes come back by dividing by the third value: tanX = 1 with a far distance of 4096
  // sends 4096 and 4096, and without a far plane 1 and 1.
  lights.u_zFar::SetValue(tanX * slopeDepth, tanY * slopeDepth, slopeDepth);
  lights.u_Lights::SetBuffer(rendererGlobals.dlightUBO);
  lights.u_DepthMap::SetValueBindless(GL_BindToTMU(0, targets.depthtile2));
  DrawLightLayers(lights);
  // Set only once all layers are drawn; RB_SetupLights clears it again.
  backEnd.lightTilesBuilt = true;

  // The passes changed the framebuffer, viewport and scissor, so the view's own are restored
  // before its drawing goes on.
  RB_BindMainFBO();
  RB_SetupViewParms();
}
