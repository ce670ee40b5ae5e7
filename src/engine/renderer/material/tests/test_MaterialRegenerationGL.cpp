// A second map gathers its own world materials: the renderer stops between maps as the client's
// map change stops it (keeping the window), which frees the first world's buffers and forgets
// its materials and portals; the next map's first scene generates them afresh.
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/material/tests/MaterialCullingFixture.h"

namespace {

using namespace CullingTest;

class MaterialRegeneration : public MaterialCulling {};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialRegeneration, ::testing::Values(false),
                         TestSupport::ThreadName);

bool DrawsShader(const char* name) {
  for (const drawSurf_t& drawSurf : materialSystem.drawSurfs) {
    if (std::strcmp(drawSurf.shader->name, name) == 0) return true;
  }
  return false;
}

// The buffer's size as the GL holds it.
GLint64 SizeOf(const MaterialBuffer& buffer) {
  GLint64 size = 0;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name);
  glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return size;
}

TEST_P(MaterialRegeneration, ASecondMapGeneratesItsOwnMaterialsAndFreesTheFirstOnes) {
  if (!Load("maps/portal.bsp")) GTEST_SKIP() << "no material system on this GL";
  RenderFrames(2);
  ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
  ASSERT_FALSE(materialSystem.worldFallback);
  EXPECT_TRUE(DrawsShader(kQuads[kFront].shader));
  EXPECT_EQ(gpuPortalSurfaces.count, 1u);
  const uint32_t firstSurfaces = materialSystem.totalDrawSurfs;
  const MaterialSystem& system = materialSystem;
  const std::vector<GLuint> firstBuffers = {
      system.materialsSSBO.name,       system.surfaceDescriptorsSSBO.name,
      system.surfaceCommandsSSBO.name, system.culledCommandsSSBO.name,
      system.surfaceBatchesUBO.name,   system.atomicCommandCountersBuffer.name,
      system.portalSurfacesSSBO.name};

  // The map change: the renderer stops with the window kept, and starts again for the next map.
  GetRefAPI()->Shutdown(false);
  started_ = false;
  Hunk_Clear();
  EXPECT_FALSE(materialSystem.generatedWorldCommandBuffer);
  EXPECT_TRUE(materialSystem.drawSurfs.empty());
  EXPECT_EQ(gpuPortalSurfaces.count, 0u);
  for (GLuint buffer : firstBuffers) EXPECT_FALSE(glIsBuffer(buffer)) << buffer;
  LoadAndStart("shaders");
  GetRefAPI()->LoadWorld("maps/mirrors.bsp");
  ASSERT_TRUE(rendererGlobals.world != nullptr);

  RenderFrames(1, false, true);
  EXPECT_EQ(capture.CountContaining("Generating world materials"), 2);
  ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
  // The mirror room's surfaces alone, its eleven mirrors, and buffers sized for them.
  EXPECT_FALSE(DrawsShader(kQuads[kFront].shader));
  EXPECT_TRUE(DrawsShader("textures/cull/wall"));
  EXPECT_NE(system.totalDrawSurfs, firstSurfaces);
  EXPECT_EQ(gpuPortalSurfaces.count, 11u);
  EXPECT_EQ(SizeOf(system.surfaceCommandsSSBO),
            GLint64(system.surfaceCommandsCount) * 16 * kMaterialViews * 2);
  EXPECT_EQ(SizeOf(system.portalSurfacesSSBO), GLint64(11) * 32 * kMaterialViews * 2);
  // Its culling finds its mirrors: the next frame opens them, within the frame's limit.
  RenderFrames(1, false, true);
  EXPECT_EQ(RecordedViews().count, 1 + kMaxGpuPortalSubViews);
  EXPECT_FALSE(capture.Contains("MAX_VIEWS"));
}

}  // namespace
