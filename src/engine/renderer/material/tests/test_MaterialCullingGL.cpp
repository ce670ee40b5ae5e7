// The material system's GPU culling on maps of known geometry: which commands each pass enables
// and compacts, the depth pyramid, the frames' swap, r_lockpvs and the portal walk. The material
// system needs bindless textures (zink): elsewhere the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/material/DepthPyramid.h"
#include "engine/renderer/material/tests/MaterialCullingFixture.h"

namespace {

using namespace CullingTest;

INSTANTIATE_TEST_SUITE_P(Threads, MaterialCulling, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(MaterialCulling, EachOfTheFiveNearPlanesCullsTheSpheresOutsideItButNotTheFarPlane) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "0");
  RenderFrames(1);
  ASSERT_TRUE(materialSystem.generatedWorldCommandBuffer);
  ASSERT_FALSE(materialSystem.worldFallback);
  // A plane keeping x >= 200 culls what lies wholly before it (the quad behind the camera at x
  // 100), whichever of the five it is; the big quad (x 560) and the others stay.
  for (int plane = 0; plane < kFrustumPlanes; ++plane) {
    SCOPED_TRACE(plane);
    plane_t planes[kFrustumPlanes];
    std::fill(planes, planes + kFrustumPlanes, Everywhere());
    planes[plane] = BeyondX(200);
    Cull(ViewWith(planes));
    const bool culls = plane < 5;
    EXPECT_EQ(EnabledQuads(), (std::vector<bool>{true, true, true, !culls}));
  }
  // A sphere touching the plane survives: the small quads' radius is 16 * sqrt(2).
  plane_t planes[kFrustumPlanes];
  std::fill(planes, planes + kFrustumPlanes, Everywhere());
  planes[0] = BeyondX(300 + 22);
  Cull(ViewWith(planes));
  EXPECT_TRUE(Enabled(kFront));
  planes[0] = BeyondX(300 + 23);
  Cull(ViewWith(planes));
  EXPECT_FALSE(Enabled(kFront));

  // Both switches off: every command is enabled, whatever the planes.
  std::fill(planes, planes + kFrustumPlanes, BeyondX(1e6f));
  Cvar_Set("r_gpuFrustumCulling", "0");
  Cull(ViewWith(planes));
  EXPECT_EQ(EnabledQuads(), std::vector<bool>(4, true));
  Cvar_Set("r_gpuFrustumCulling", "1");
  Cull(ViewWith(planes));
  EXPECT_EQ(EnabledQuads(), std::vector<bool>(4, false));
}

TEST_P(MaterialCulling, OcclusionCullsTheRoomBehindTheWallInTheMainViewOnly) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "1");
  // The first frame after generation draws nothing through materials: the world's depth is
  // there once culled commands are drawn.
  RenderFrames(3);
  const MaterialViewTable recorded = RecordedViews();
  ASSERT_EQ(recorded.count, 1u);
  // The quad behind the camera is outside the frustum; the one behind the wall is hidden; the big
  // one reaches in front of the near plane, so it is never taken as hidden.
  EXPECT_EQ(EnabledQuads(), (std::vector<bool>{true, false, true, false}));

  // In a portal view (any view but the first) only the frustum counts.
  MaterialViewTable two = recorded;
  two.count = 2;
  two.views[1] = recorded.views[0];
  Cull(two);
  EXPECT_EQ(EnabledQuads(0), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(EnabledQuads(1), (std::vector<bool>{true, true, true, false}));

  Cvar_Set("r_gpuOcclusionCulling", "0");
  Cull(recorded);
  EXPECT_EQ(EnabledQuads(), (std::vector<bool>{true, true, true, false}));
}

// Per material, the culled commands of a view are the enabled commands (in any order) and its
// counter their number; with the sub-group path where this GL offers it, and without.
class MaterialCompaction : public MaterialCulling {
 protected:
  static void ExpectCompactedEnabledCommands(uint32_t views) {
    const MaterialSystem& system = materialSystem;
    const std::vector<uint32_t> commands =
        Stored(GL_SHADER_STORAGE_BUFFER, system.surfaceCommandsSSBO);
    const std::vector<uint32_t> culled =
        Stored(GL_SHADER_STORAGE_BUFFER, system.culledCommandsSSBO);
    const std::vector<uint32_t> counters =
        Stored(GL_ATOMIC_COUNTER_BUFFER, system.atomicCommandCountersBuffer);
    const uint32_t frame = system.currentFrame;
    for (uint32_t v = 0; v < views; ++v) {
      const uint32_t offset = R_SurfaceCommandsOffset(system.surfaceCommandsCount, v, frame);
      for (const MaterialPack& pack : system.materialPacks) {
        for (const Material& material : pack.materials) {
          SCOPED_TRACE(testing::Message() << "view " << v << " material " << material.globalID);
          using Draw = std::tuple<uint32_t, uint32_t, uint32_t>;
          std::multiset<Draw> enabled;
          const uint32_t first = material.surfaceCommandBatchOffset * 64;
          for (uint32_t c = 0; c < material.surfaceCommandBatchCount * 64; ++c) {
            const uint32_t* command = &commands[std::size_t(offset + first + c) * 4];
            if (command[0] != 0) enabled.insert({command[1], command[2], command[3]});
          }
          const uint32_t count = counters[material.globalID + 64 * (10 * frame + v)];
          ASSERT_EQ(count, enabled.size());
          std::multiset<Draw> compacted;
          for (uint32_t s = 0; s < count; ++s) {
            const uint32_t* draw = &culled[std::size_t(offset + first + s) * 5];
            EXPECT_EQ(draw[1], 1u);
            EXPECT_EQ(draw[3], 0u);
            compacted.insert({draw[0], draw[2], draw[4]});
          }
          EXPECT_EQ(compacted, enabled);
        }
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialCompaction, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(MaterialCompaction, TheCulledCommandsOfAMaterialAreItsEnabledOnes) {
  for (const char* subgroups : {"1", "0"}) {
    SCOPED_TRACE(std::string("r_khr_shader_subgroup ") + subgroups);
    Cvar_Set("r_khr_shader_subgroup", subgroups);
    if (!Load()) GTEST_SKIP() << "no material system on this GL";
    Cvar_Set("r_gpuOcclusionCulling", "1");
    RenderFrames(3);
    ASSERT_EQ(materialSystem.MaterialCount() > 0, true);
    // A second view that culls differently: only what lies beyond x 200.
    MaterialViewTable views = RecordedViews();
    ASSERT_EQ(views.count, 1u);
    views.count = 2;
    std::fill(views.views[1].frustum, views.views[1].frustum + kFrustumPlanes, Everywhere());
    views.views[1].frustum[0] = BeyondX(200);
    Cull(views);
    ExpectCompactedEnabledCommands(2);
    // Two passes later the same frame is filled again: its counters start from zero.
    Cull(views);
    Cull(views);
    ExpectCompactedEnabledCommands(2);
  }
}

TEST_P(MaterialCulling, EachViewStoresThePortalsDistanceOrMinusOneWhenCulled) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "0");
  RenderFrames(1);
  ASSERT_EQ(materialSystem.portalSurfaces.size(), 1u);
  ASSERT_NE(materialSystem.portalSurfacesMapping, nullptr);
  // View 0 sees the portal, view 1 keeps only what lies beyond it.
  plane_t planes[kFrustumPlanes];
  std::fill(planes, planes + kFrustumPlanes, Everywhere());
  MaterialViewTable views = ViewWith(planes);
  views.count = 2;
  views.views[1] = views.views[0];
  views.views[1].frustum[0] = BeyondX(kPortalX + 100);
  Cull(views);
  glFinish();
  const uint32_t frame = materialSystem.currentFrame;
  const auto* records = static_cast<const float*>(materialSystem.portalSurfacesMapping);
  const float* seen = records + std::size_t(frame * 10 + 0) * 8;
  const float* culled = records + std::size_t(frame * 10 + 1) * 8;
  EXPECT_EQ(seen[0], kPortalX);
  EXPECT_FLOAT_EQ(seen[5], kPortalX - kCamera[0]);
  EXPECT_EQ(culled[5], -1.0f);
  // The other frame's records are untouched.
  const float* other = records + std::size_t((1 - frame) * 10 + 1) * 8;
  EXPECT_EQ(other[5], -1.0f);
}

TEST_P(MaterialCulling, APassDispatchesAFixedNumberOfGroupsAndBindsPortalsOnlyWhenThereAreAny) {
  for (bool portal : {false, true}) {
    SCOPED_TRACE(portal);
    if (!Load(portal ? "maps/portal.bsp" : "maps/closed.bsp")) GTEST_SKIP() << "no material system on this GL";
    Cvar_Set("r_gpuOcclusionCulling", "0");
    RenderFrames(1);
    const MaterialSystem& system = materialSystem;
    ASSERT_EQ(system.portalSurfaces.size(), portal ? 1u : 0u);
    const MaterialViewTable views = RecordedViews();
    ASSERT_EQ(views.count, 1u);
    const GLuint surfaceGroups = (system.totalDrawSurfs + 63) / 64;
    {
      PassCalls calls;
      Cull(views);
      // The culling groups (and one for the portal), then one group per batch.
      EXPECT_EQ(calls.dispatches,
                (std::vector<GLuint>{surfaceGroups + (portal ? 1 : 0), system.totalBatchCount}));
      std::set<GLuint> bound = {1, 2, 3};
      if (portal) bound.insert(5);
      EXPECT_EQ(calls.storageBindings, bound);
    }
  }
}

// The mirror views come from the culling of the frame before: none in the first frame after
// generation, then one per mirror seen, at most 9 a frame.
TEST_P(MaterialCulling, TheGpuPortalWalkOpensTheMirrorsTheCullingFound) {
  for (const auto& [map, subViews] : {std::pair{"maps/mirror.bsp", 1u}, {"maps/mirrors.bsp", 9u}}) {
    SCOPED_TRACE(map);
    if (!Load(map)) GTEST_SKIP() << "no material system on this GL";
    Cvar_Set("r_gpuOcclusionCulling", "0");
    RenderFrames(1, false, true);
    ASSERT_EQ(gpuPortalSurfaces.count, std::string(map) == "maps/mirror.bsp" ? 1u : 11u);
    EXPECT_EQ(RecordedViews().count, 1u);
    RenderFrames(1, false, true);
    ASSERT_EQ(RecordedViews().count, 1 + subViews);
    // The mirror view is culled from just before the mirror.
    EXPECT_NEAR(RecordedViews().views[1].origin[0], kMirrorX, 1);
    // The culling does not see which way a mirror faces: from then on the mirror views find
    // the mirrors again, within the limits.
    for (int frame = 0; frame < 3; ++frame) {
      RenderFrames(1, false, true);
      EXPECT_GE(RecordedViews().count, 1 + subViews);
      EXPECT_LE(RecordedViews().count, 10u);
    }
    EXPECT_FALSE(capture.Contains("MAX_VIEWS"));
    Cvar_Set("r_noportals", "1");
    RenderFrames(1, false, true);
    EXPECT_EQ(RecordedViews().count, 1u);
    Cvar_Set("r_noportals", "0");
  }
}

TEST_P(MaterialCulling, EachWorldSceneSwapsTheFramesAndScenesWithoutAWorldLeaveThemAlone) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  RenderFrames(1);
  for (bool hud : {false, true}) {
    SCOPED_TRACE(hud);
    const uint32_t current = materialSystem.currentFrame;
    RenderFrames(1, hud);
    EXPECT_EQ(materialSystem.currentFrame, 1 - current);
    EXPECT_EQ(materialSystem.nextFrame, current);
    // The HUD scene keeps the world scene's view: the next frame's culling has it.
    EXPECT_EQ(RecordedViews().count, 1u);
    EXPECT_TRUE(VectorCompare(RecordedViews().views[0].origin, kCamera));
  }
}

TEST_P(MaterialCulling, LockPvsFreezesTheViewsAndThePyramidUntilReleased) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "1");
  RenderFrames(1);
  plane_t planes[kFrustumPlanes];
  std::fill(planes, planes + kFrustumPlanes, Everywhere());
  planes[0] = BeyondX(200);
  const MaterialViewTable beyond200 = ViewWith(planes);
  planes[0] = BeyondX(400);
  const MaterialViewTable beyond400 = ViewWith(planes);
  const std::vector<bool> seenBeyond200 = {true, true, true, false};
  const std::vector<bool> seenBeyond400 = {false, true, true, false};
  Cvar_Set("r_gpuOcclusionCulling", "0");

  Cvar_Set("r_lockpvs", "1");
  Cull(beyond200);
  EXPECT_EQ(EnabledQuads(), seenBeyond200);
  Cull(beyond400);
  EXPECT_EQ(EnabledQuads(), seenBeyond200);
  // The pass that sees the release still culls with the frozen view, the next with its own.
  Cvar_Set("r_lockpvs", "0");
  Cull(beyond400);
  EXPECT_EQ(EnabledQuads(), seenBeyond200);
  Cull(beyond400);
  EXPECT_EQ(EnabledQuads(), seenBeyond400);

  // While locked the pyramid is not rebuilt.
  Cvar_Set("r_gpuOcclusionCulling", "1");
  image_t& pyramid = *rendererGlobals.depthImage;
  const float sentinel = 0.25f;
  glClearTexImage(pyramid.glTexture, 0, GL_RED, GL_FLOAT, &sentinel);
  auto level0 = [&] {
    std::vector<float> texels(std::size_t(pyramid.uploadedWidth) * pyramid.uploadedHeight);
    glBindTexture(GL_TEXTURE_2D, pyramid.glTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    rendererGlobals.currentTextures[0] = 0;
    return texels;
  };
  Cvar_Set("r_lockpvs", "1");
  Cull(beyond200);
  EXPECT_EQ(level0(), std::vector<float>(level0().size(), sentinel));
  Cvar_Set("r_lockpvs", "0");
  Cull(beyond200);
  EXPECT_NE(level0(), std::vector<float>(level0().size(), sentinel));
}

// The pyramid built from a float image of known texels, against the maximum reduction computed
// here; odd sizes keep their last column, row and corner.
class DepthPyramid : public MaterialCulling {
 protected:
  struct FloatTexture {
    image_t image{};
    explicit FloatTexture(int width, int height, int levels, const float* texels) {
      glGenTextures(1, &image.glTexture);
      image.glTarget = GL_TEXTURE_2D;
      image.uploadedWidth = uint16_t(width);
      image.uploadedHeight = uint16_t(height);
      glBindTexture(GL_TEXTURE_2D, image.glTexture);
      for (int level = 0; level < levels; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_R32F, R_DepthPyramidLevelSize(width, level),
                     R_DepthPyramidLevelSize(height, level), 0, GL_RED, GL_FLOAT,
                     level == 0 ? texels : nullptr);
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
      glBindTexture(GL_TEXTURE_2D, 0);
      rendererGlobals.currentTextures[0] = 0;
    }
    ~FloatTexture() { glDeleteTextures(1, &image.glTexture); }
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;

    std::vector<float> Level(int level) const {
      std::vector<float> texels(
          std::size_t(R_DepthPyramidLevelSize(image.uploadedWidth, level)) *
          std::size_t(R_DepthPyramidLevelSize(image.uploadedHeight, level)));
      glBindTexture(GL_TEXTURE_2D, image.glTexture);
      glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      rendererGlobals.currentTextures[0] = 0;
      return texels;
    }
  };

  // Each texel the largest of the 2 x 2 below it, widened by a third column and row where the
  // level below is odd.
  static std::vector<float> Reduced(const std::vector<float>& below, int width, int height) {
    const int w = std::max(1, width / 2), h = std::max(1, height / 2);
    const int columns = width % 2 != 0 ? 3 : 2, rows = height % 2 != 0 ? 3 : 2;
    std::vector<float> out(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float& texel = out[std::size_t(y * w + x)];
        for (int dy = 0; dy < rows; ++dy) {
          for (int dx = 0; dx < columns; ++dx) {
            const int sx = std::min(2 * x + dx, width - 1), sy = std::min(2 * y + dy, height - 1);
            texel = std::max(texel, below[std::size_t(sy * width + sx)]);
          }
        }
      }
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, DepthPyramid, ::testing::Values(false), TestSupport::ThreadName);

TEST_P(DepthPyramid, EachLevelIsTheMaximumReductionOfTheLevelBelow) {
  if (!Load()) GTEST_SKIP() << "no material system on this GL";
  // The window's pyramid has every level down to 1 x 1.
  EXPECT_EQ(rendererGlobals.depthImageLevels, 9);  // 320 x 240
  std::mt19937 random(55);
  std::uniform_real_distribution<float> depth(0, 1);
  const int sizes[][2] = {{1, 1}, {16, 8}, {7, 5}, {5, 9}, {33, 17}, {2, 3}};
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const int levels = std::bit_width(unsigned(std::max(width, height)));
    std::vector<float> texels(std::size_t(width) * std::size_t(height));
    for (float& texel : texels) texel = depth(random);
    const FloatTexture input(width, height, 1, texels.data());
    const FloatTexture pyramid(width, height, levels, nullptr);
    RB_BuildDepthPyramid(const_cast<image_t&>(input.image), const_cast<image_t&>(pyramid.image),
                         levels);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    std::vector<float> expected = texels;
    EXPECT_EQ(pyramid.Level(0), expected);
    for (int level = 1; level < levels; ++level) {
      SCOPED_TRACE(level);
      expected = Reduced(expected, R_DepthPyramidLevelSize(width, level - 1),
                         R_DepthPyramidLevelSize(height, level - 1));
      EXPECT_EQ(pyramid.Level(level), expected);
    }
  }
}

}  // namespace
