/*
 * Culls the world's surface commands on the GPU for each view and compacts the survivors for
 * drawing. A pass refreshes the depth pyramid, clears its frame's counters, binds the buffers and
 * runs two compute programs per view: the first tests surfaces and portals, the second processes
 * the command batches. Results go to the next frame's half of the buffers while the current half
 * stays as it was, and the two swap roles at the end. Memory barriers between the steps make each
 * one's writes visible to its reader.
 */
#include "engine/renderer/material/MaterialCulling.h"

#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/DepthPyramid.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// These numbers must agree with the bindings the compute programs use. Storage, uniform and atomic
// counter buffers are numbered separately in GL, so equal numbers of different kinds would not
// clash.
constexpr GLuint kDescriptorsBinding = 1;
constexpr GLuint kCommandsBinding = 2;
constexpr GLuint kCulledBinding = 3;
constexpr GLuint kBatchesBinding = 0;
constexpr GLuint kCountersBinding = 4;
constexpr GLuint kPortalsBinding = 5;
constexpr GLuint kDebugBinding = 10;
// One frame's share of the counters, with room for each material counter in each view.
constexpr uint32_t kCountersPerFrame = kMaxCommandCounters * kMaterialMaxViews;

// Rounds up to groups of 64: 64 invocations need 1 group, 65 need (65 + 63) / 64 = 2, and 0 need
// none.
uint32_t Groups(uint32_t invocations) { return (invocations + 63) / 64; }

void BindBuffers(const MaterialSystem& system, bool bind) {
  // Binding name 0 detaches a buffer, so one function both binds and unbinds and the two lists
  // cannot drift apart.
  auto name = [bind](const MaterialBuffer& buffer) { return bind ? buffer.name : 0; };
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDescriptorsBinding,
                   name(system.surfaceDescriptorsSSBO));
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCommandsBinding, name(system.surfaceCommandsSSBO));
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCulledBinding, name(system.culledCommandsSSBO));
  glBindBufferBase(GL_UNIFORM_BUFFER, kBatchesBinding, name(system.surfaceBatchesUBO));
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, kCountersBinding,
                   name(system.atomicCommandCountersBuffer));
  if (!system.portalSurfaces.empty()) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kPortalsBinding, name(system.portalSurfacesSSBO));
  }
  // Made only with r_materialDebug, which also has the cull program fill it.
  if (system.debugSSBO.name != 0) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDebugBinding, name(system.debugSSBO));
  }
}

// The counters this pass fills start from zero whatever ran before it in the frame: a second
// world scene, or a frame whose world was not drawn, would otherwise count on from stale values
// and compact past the materials' ranges.
void ClearCounters(const MaterialSystem& system, uint32_t frame) {
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, system.atomicCommandCountersBuffer.name);
  // A null data pointer fills the range with zeros. Only this frame's share is cleared: frame 1
  // starts kCountersPerFrame * 4 bytes in, and the other frame's counts are still needed for
  // drawing.
  glClearBufferSubData(GL_ATOMIC_COUNTER_BUFFER, GL_R32UI,
                       GLintptr(frame) * kCountersPerFrame * 4, kCountersPerFrame * 4,
                       GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
}

// Packs each plane into four floats, its normal and then its distance.
void SetFrustum(GLShader_cull& program, const plane_t (&planes)[kFrustumPlanes]) {
  float values[kFrustumPlanes * 4];
  for (int i = 0; i < kFrustumPlanes; ++i) {
    for (int k = 0; k < 3; ++k) values[i * 4 + k] = planes[i].normal[k];
    values[i * 4 + 3] = planes[i].dist;
  }
  program.u_Frustum::SetValue(kFrustumPlanes, values);
}

void CullView(const MaterialSystem& system, uint32_t viewID, const MaterialView& view,
              const float* modelViewMatrix, const viewParameters_t& mainView) {
  GLShader_cull& cull = *gl_cullShader;
  const uint32_t frame = system.nextFrame;
  // Both programs get the same offset, so the second reads the commands the first has just marked.
  const uint32_t offset = R_SurfaceCommandsOffset(system.surfaceCommandsCount, viewID, frame);
  const image_t& pyramid = *rendererGlobals.depthImage;
  const auto portals = uint32_t(system.portalSurfaces.size());
  cull.BindProgram(0);
  cull.u_Frame::SetValue(frame);
  cull.u_ViewID::SetValue(viewID);
  cull.u_TotalDrawSurfs::SetValue(system.totalDrawSurfs);
  cull.u_UseFrustumCulling::SetValue(r_gpuFrustumCulling.Get());
  cull.u_UseOcclusionCulling::SetValue(r_gpuOcclusionCulling.Get());
  cull.u_CameraPosition::SetValue(view.origin[0], view.origin[1], view.origin[2]);
  cull.u_ModelViewMatrix::SetValue(false, modelViewMatrix);
  // Portals share the dispatch and come after the surfaces. With 130 surfaces and 10 portals,
  // groups 0 to 2 hold surfaces, group 3 holds portals, and 4 groups are dispatched.
  cull.u_FirstPortalGroup::SetValue(Groups(system.totalDrawSurfs));
  cull.u_TotalPortals::SetValue(portals);
  // The size given is the pyramid's own, since the projected rectangles are looked up in it.
  cull.u_ViewWidth::SetValue(uint32_t(pyramid.uploadedWidth));
  cull.u_ViewHeight::SetValue(uint32_t(pyramid.uploadedHeight));
  cull.u_SurfaceCommandsOffset::SetValue(offset);
  // The horizontal and vertical scales on the projection's diagonal. They come from the main view
  // even when the view being culled is frozen.
  cull.u_P00::SetValue(mainView.projectionMatrix[0]);
  cull.u_P11::SetValue(mainView.projectionMatrix[5]);
  SetFrustum(cull, view.frustum);
  glDispatchCompute(Groups(system.totalDrawSurfs) + Groups(portals), 1, 1);

  GLShader_processSurfaces& process = *gl_processSurfacesShader;
  process.BindProgram(0);
  process.u_Frame::SetValue(frame);
  process.u_ViewID::SetValue(viewID);
  process.u_SurfaceCommandsOffset::SetValue(offset);
  // Has to stand between the dispatches: without it the second program could read commands before
  // the first one's writes to them are visible.
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_ATOMIC_COUNTER_BARRIER_BIT);
  glDispatchCompute(system.totalBatchCount, 1, 1);
}

// r_lockpvs: views culled while it holds keep the frustum, origin and matrix they had when it
// took effect; views first recorded later use their own.
void CullViews(MaterialSystem& system, const MaterialViewTable& views,
               const viewParameters_t& mainView) {
  FrozenMaterialViews& frozen = system.frozenViews;
  const bool lock = r_lockpvs->integer != 0;
  for (uint32_t v = 0; v < views.count && v < kMaterialViews; ++v) {
    // Views beyond those recorded at the freeze have no frozen entry and fall back to their
    // current one.
    const bool useFrozen = frozen.frozen && v < frozen.views.count;
    const MaterialView& view = useFrozen ? frozen.views.views[v] : views.views[v];
    const float* matrix =
        useFrozen ? frozen.modelViewMatrix : mainView.worldOrientation.modelViewMatrix;
    CullView(system, v, view, matrix, mainView);
  }
  // The state changes only after the loop, so the pass in which the lock is set still culls with
  // its own views, the same ones it records here.
  if (frozen.frozen && !lock) {
    frozen.frozen = false;
  } else if (!frozen.frozen && lock) {
    frozen.frozen = true;
    // Stored with the matrix of the same pass, since the frozen origin and frustum belong with it.
    frozen.views = views;
    MatrixCopy(mainView.worldOrientation.modelViewMatrix, frozen.modelViewMatrix);
  }
}

}  // namespace

// Counts in commands, not bytes, with all views of frame 0 before those of frame 1. With 128
// commands, view 2 of frame 0 starts at 256.
uint32_t R_SurfaceCommandsOffset(uint32_t surfaceCommandsCount, uint32_t viewID, uint32_t frame) {
  return surfaceCommandsCount * (viewID + kMaterialMaxViews * frame);
}

void RB_CullMaterialViews(const MaterialViewTable& views, const viewParameters_t& mainView) {
  MaterialSystem& system = materialSystem;
  // Returns before anything is changed, so the two frame numbers do not swap and the results of
  // the last complete pass remain current.
  if (!system.generatedWorldCommandBuffer || system.surfaceCommandsSSBO.name == 0 ||
      gl_cullShader == nullptr || gl_processSurfacesShader == nullptr ||
      rendererGlobals.depthImage == nullptr) {
    return;
  }
  GL_LogComment("--- RB_CullMaterialViews ---\n");
  // While the views are locked the pyramid is left as it was, so that its depths still belong to
  // the frozen matrix.
  if (r_gpuOcclusionCulling.Get() && r_lockpvs->integer == 0) {
    RB_BuildDepthPyramid(*rendererGlobals.renderTargets.currentDepth, *rendererGlobals.depthImage,
                         rendererGlobals.depthImageLevels);
    // Culling fetches the pyramid's texels.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
  }
  // With r_smp the front end reads the pass before's portal distances from the frame record.
  RB_CopyGpuPortalResults(backEnd.smpFrame, system.currentFrame);
  // Must precede the dispatches, which count up from these values.
  ClearCounters(system, system.nextFrame);
  BindBuffers(system, true);
  GL_CheckErrors(__FILE__, __LINE__);
  GL_SelectTexture(0);
  // The pyramid goes on unit 0 once for all views, as the loop binds no other texture.
  GL_Bind(rendererGlobals.depthImage);
  CullViews(system, views, mainView);
  // The front end reads the portal distances through its persistent mapping; the next frame
  // draws with the compacted commands and their counts.
  glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
  BindBuffers(system, false);
  GL_CheckErrors(__FILE__, __LINE__);
  // The fence follows the dispatches in the command stream, so once it is signalled their portal
  // results have been written.
  RB_FenceGpuPortalResults(system.nextFrame);
  // The half just filled becomes the one to draw from, and 1 - n turns 0 into 1 and back, which
  // relies on there being exactly two frames.
  system.currentFrame = system.nextFrame;
  system.nextFrame = 1 - system.nextFrame;
}
