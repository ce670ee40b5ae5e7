/*
 * Draws a small cube for each grid point or probe, textured with a reflection probe's cube map,
 * then outlines the two probes nearest the eye. RB_DrawCubeProbes flushes the tessellator, binds
 * the reflection program once and hands it down to the grid or probe loop, where every cube is a
 * tessellator batch of its own that changes only the centre and the cube map. The outlines come
 * last because they go through the debug line batch, which binds another program and sets its own
 * GL state.
 */
#include "engine/renderer/backend/debug/CubeProbeDebug.h"

#include "engine/renderer/backend/debug/DebugLines.h"
#include "engine/renderer/backend/tess/QuadStamps.h"
#include "engine/renderer/backend/tess/ReflectionProbes.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/CubeProbeGrid.h"

namespace {

// A probe at x = 100 gets a cube from 92 to 108, and its mark, with a half size of 10, runs from
// 90 to 110.
constexpr float kCubeHalfSize = 8;
// The boxes round the nearest probes stand clear of their cubes.
constexpr float kMarkHalfSize = 10;
constexpr int kGridCubes = 1;
constexpr DebugColor kNearestColor = {255, 0, 0, 255};
constexpr DebugColor kSecondColor = {0, 255, 0, 255};

// Both a probe without a cube map and a grid cell without a valid probe arrive here as null, so
// the cube map unit still gets an image to show.
image_t* ImageOrBlack(image_t* image) {
  return image != nullptr ? image : rendererGlobals.blackCubeImage;
}

// The reflection program with a flat normal map: each face of a cube shows the cube map in the
// direction the eye's ray leaves it.
GLShader_reflection& BindCubeProgram() {
  GLShader_reflection& program = *gl_reflectionShader;
  // The cubes are plain static geometry and the flat normal map holds no height, so the skinning,
  // animation, height map and relief variants are switched off before the program is bound.
  program.GLCompileMacro_USE_VERTEX_SKINNING::SetEnabled(false);
  program.GLCompileMacro_USE_VERTEX_ANIMATION::SetEnabled(false);
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(false);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(false);
  program.BindProgram(0);
  const float* eye = backEnd.viewParms.camera.origin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  // The cube vertices are built round their centres in world space, so the model matrix stays
  // identity and only the view's world matrix places them.
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_TextureMatrix::SetValue(false, identity);
  GL_LoadModelViewMatrix(backEnd.viewParms.worldOrientation.modelViewMatrix);
  // This product is read from glState, so the model view matrix has to be loaded before it.
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  program.u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  program.u_NormalMap::SetValueBindless(GL_BindToTMU(1, rendererGlobals.flatImage));
  GL_State(0);
  GL_Cull(CT_FRONT_SIDED);
  return program;
}

// One draw per cube: each takes its own cube map, looked up from its own centre.
void DrawCube(GLShader_reflection& program, const vec3_t centre, image_t* image) {
  constexpr vec3_t mins = {-kCubeHalfSize, -kCubeHalfSize, -kCubeHalfSize};
  constexpr vec3_t maxs = {kCubeHalfSize, kCubeHalfSize, kCubeHalfSize};
  constexpr vec4_t white = {1, 1, 1, 1};
  // The non-drawing iterator only collects the cube's vertices. The draw is made by hand below
  // with the program that is already bound, and Tess_Clear empties the batch for the next cube.
  Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, false, -1, 0);
  Tess_AddCube(centre, mins, maxs, white);
  Tess_UpdateVBOs();
  R_BindVBO(tessStream.vbo);
  R_BindIBO(tessStream.ibo);
  // This uniform takes the cube's centre, not the eye, which BindCubeProgram has put in
  // u_ViewOrigin.
  program.u_CameraPosition::SetValue(centre[0], centre[1], centre[2]);
  program.u_ColorMapCube::SetValueBindless(GL_BindToTMU(0, ImageOrBlack(image)));
  program.SetVertexAttribPointers();
  Tess_DrawElements();
  Tess_Clear();
}

void DrawGridCubes(GLShader_reflection& program, const world_t& world) {
  R_ForEachCubeProbeCell(world, [&](std::uint32_t cell, const vec3_t position) {
    // The index is unsigned, so one comparison covers every bad value: with 12 probes, cells
    // naming 0 to 11 show their probe and 12 or more shows black. The cast of the count keeps its
    // value because RB_DrawCubeProbes returns early unless it is positive.
    const std::uint32_t probe = world.cubeProbeCells[cell];
    // A cell naming no probe of the list shows black rather than reading past it.
    image_t* image = probe < std::uint32_t(rendererGlobals.numCubeProbes)
                         ? rendererGlobals.cubeProbes[probe].cubemap
                         : nullptr;
    DrawCube(program, position, image);
  });
}

void DrawProbeCubes(GLShader_reflection& program) {
  for (int i = 0; i < rendererGlobals.numCubeProbes; ++i) {
    const cubemapProbe_t& probe = rendererGlobals.cubeProbes[i];
    DrawCube(program, probe.origin, probe.cubemap);
  }
}

void MarkNearest() {
  const float* eye = backEnd.viewParms.camera.origin;
  const NearestProbes nearest = RB_NearestProbes(eye, 2);
  // Unit world axes keep the marks aligned with the cubes, whatever way the view is turned.
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const vec3_t box[2] = {{-kMarkHalfSize, -kMarkHalfSize, -kMarkHalfSize},
                         {kMarkHalfSize, kMarkHalfSize, kMarkHalfSize}};
  const DebugColor* colors[2] = {&kNearestColor, &kSecondColor};
  RB_BeginDebugLines();
  // The second first: where both are one probe, the nearest's colour shows.
  for (int i = 1; i >= 0; --i) {
    vec3_t corners[8];
    RB_BoxCorners(box, axis, nearest.origins[i], corners);
    RB_AddDebugBox(corners, *colors[i]);
  }
  RB_EndDebugLines();
}

}  // namespace

void RB_DrawCubeProbes() {
  const world_t* world = rendererGlobals.world;
  // The world pointer and the shader are dereferenced further down, so this test has to precede
  // every other step. A view flagged as having no world model or no cube maps draws nothing.
  if (!glConfigExt.reflectionCubeMapsBuilt || world == nullptr || gl_reflectionShader == nullptr ||
      rendererGlobals.numCubeProbes <= 0 ||
      (backEnd.refdef.flags & (RDF_NOWORLDMODEL | RDF_NOCUBEMAP)) != 0) {
    return;
  }
  GL_LogComment("--- r_showCubeProbes > 0: Rendering cube probes\n");
  // Whatever is still pending was set up for another shader, so it is drawn before the program and
  // GL state change.
  Tess_End();
  GLShader_reflection& program = BindCubeProgram();
  if (r_showCubeProbes.Get() == kGridCubes) {
    DrawGridCubes(program, *world);
  } else {
    DrawProbeCubes(program);
  }
  MarkNearest();
}
