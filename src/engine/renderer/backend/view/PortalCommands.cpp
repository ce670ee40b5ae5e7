/*
 * Brackets a portal's view with two commands that count nesting in the stencil buffer. Both flush
 * the pending batch, load the parent view carried in the command and draw the portal surface twice
 * under locked state. The parent's recursion depth is the stencil level: a portal seen from level
 * 0 owns the pixels holding 1, and one nested in it those holding 2. The two commands must come in
 * pairs, as the second undoes the first's increment.
 */
#include "engine/renderer/backend/view/PortalCommands.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/SurfaceBatches.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr GLuint kAllStencilBits = 0xff;
constexpr uint32_t kNoColor = GLS_COLORMASK_BITS;
constexpr uint32_t kFarDepth = GLS_COLORMASK_BITS | GLS_DEPTHMASK_TRUE | GLS_DEPTHFUNC_ALWAYS;
constexpr uint32_t kNoColorAlways = GLS_COLORMASK_BITS | GLS_DEPTHFUNC_ALWAYS;
// Writes the surface's own depth over whatever the portal's view left there, so that what the
// parent draws later is tested against the surface and not against the scene behind it.
constexpr uint32_t kPortalMaterial = GLS_DEPTHMASK_TRUE | GLS_DEPTHFUNC_ALWAYS;

// The command's view and the orientation of the portal surface's entity.
void SetUp(const renderRefdef_t& refdef, const viewParameters_t& viewParms,
           const drawSurf_t& surface) {
  backEnd.refdef = refdef;
  backEnd.viewParms = viewParms;
  RB_SetupViewParms();
  const frameEntity_t* entity = surface.entity;
  if (IsWorldEntity(entity)) {
    RB_UseWorldOrientation();
  } else {
    RB_RotateForEntity(*entity, backEnd.orientation);
  }
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
}

// Draws the surface alone with iterator, under state locked against what its stages ask.
void DrawLocked(const drawSurf_t& surface, StageIterator iterator, uint32_t state) {
  GL_State(state);
  // The lock goes on after GL_State has set the bits and comes off after Tess_End, or it would
  // hold back the state of later draws.
  glState.glStateBitsMask = state;
  Tess_Begin(iterator, surface.shader, nullptr, false, RB_LightmapOf(surface), surface.fogIndex,
             surface.worldSurface);
  Tess_Surface(surface.surface);
  Tess_End();
  glState.glStateBitsMask = 0;
}

}  // namespace

const RenderCommand* RB_PreparePortal(const PreparePortalCommand& command) {
  GL_LogComment("--- PreparePortalCommand::ExecuteSelf ---\n");
  // Surfaces still batched belong to the view set before, so they are drawn before SetUp replaces
  // its matrices.
  Tess_End();
  const drawSurf_t& surface = *command.surface;
  SetUp(command.refdef, command.viewParms, surface);
  const int level = command.viewParms.recursionDepth;
  if (level == 0) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(kAllStencilBits);
  }
  // The portal's pixels rise to the next level.
  glStencilFunc(GL_EQUAL, level, kAllStencilBits);
  // Raises the stencil just where the depth test passes too, so that parts of the portal hidden
  // behind nearer surfaces stay at the parent's level.
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  DrawLocked(surface, Tess_StageIteratorPortal, kNoColor);
  // Their depth goes to the far plane, so that the portal's view draws over them.
  glDepthRange(1, 1);
  glStencilFunc(GL_EQUAL, level + 1, kAllStencilBits);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  DrawLocked(surface, Tess_StageIteratorPortal, kFarDepth);
  glDepthRange(0, 1);
  return NextCommand(&command);
}

const RenderCommand* RB_FinalisePortal(const FinalisePortalCommand& command) {
  GL_LogComment("--- FinalisePortalCommand::ExecuteSelf ---\n");
  Tess_End();
  const drawSurf_t& surface = *command.surface;
  SetUp(command.refdef, command.viewParms, surface);
  const int level = command.viewParms.recursionDepth;
  glStencilFunc(GL_EQUAL, level + 1, kAllStencilBits);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  DrawLocked(surface, Tess_StageIteratorColor, kPortalMaterial);
  // Back to the parent's level.
  glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  // The stencil test still asks for level + 1, and the depth test is set to pass, so each marked
  // pixel the surface covers drops by one, from 1 to 0 for an outermost portal. The material has
  // to be drawn before this, while the mark is there.
  DrawLocked(surface, Tess_StageIteratorPortal, kNoColorAlways);
  glStencilFunc(GL_EQUAL, level, kAllStencilBits);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // A nested portal leaves the test on, now at its parent's level, for the rest of the parent's
  // view.
  if (level == 0) glDisable(GL_STENCIL_TEST);
  return NextCommand(&command);
}
