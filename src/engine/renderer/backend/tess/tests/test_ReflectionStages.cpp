// A reflection stage over the window shows the probe nearest the back end's current entity, or
// nearest the eye for the world: the probes are cube maps of one colour over a grid of two cells.
#include <gtest/gtest.h>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/tess/tests/StageDrawingFixture.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ProbeTestSupport.h"

namespace {

using TestSupport::RgbImage;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kBlue = 0x0000ff;

class ReflectionStages : public TessTest::StageDrawing {
 protected:
  void BeforeStart() override {
    Cvar_Set("r_reflectionMapping", "1");
    Cvar_Set("r_physicalMapping", "0");
  }
  void SetUp() override {
    StageDrawing::SetUp();
    ASSERT_TRUE(glConfigExt.reflectionMapping);
    stage_->type = stageKind_t::REFLECTIONMAP;
    stage_->renderer = Render_reflection_CB;
    const std::uint32_t r = kRed, b = kBlue;
    probes_[0] = {{0, 0, 0}, rendererGlobals.whiteCubeImage};
    probes_[1] = {{16, 0, 0}, TestSupport::ColouredCube("test/red", {r, r, r, r, r, r})};
    probes_[2] = {{48, 0, 0}, TestSupport::ColouredCube("test/blue", {b, b, b, b, b, b})};
    TestSupport::UseProbes(probes_, 3);
    // Cells at x 0 and 64: a point below x 32 is nearer the first.
    world_.numNodes = 1;
    world_.nodes = &root_;
    TestSupport::UseGrid(world_, {2, 1, 1}, 64, cells_);
    rendererGlobals.world = &world_;
  }
  void TearDown() override {
    backEnd.currentEntity = nullptr;
    backEnd.refdef = {};
    TestSupport::ForgetProbes();
    rendererGlobals.world = nullptr;
    StageDrawing::TearDown();
    Cvar_Set("r_reflectionMapping", "0");
    Cvar_Set("r_physicalMapping", "1");
  }

  cubemapProbe_t probes_[3] = {};
  bspNode_t root_{};
  world_t world_{};
  std::uint32_t cells_[2] = {1, 2};
};

TEST_F(ReflectionStages, TheProbeNearestTheEntityOrTheEye) {
  frameEntity_t entity{};
  VectorSet(entity.e.origin, 60, 0, 0);
  const struct {
    const char* label;
    const frameEntity_t* entity;
    float eyeX;
    std::uint32_t flags;
    std::uint32_t shown;
  } cases[] = {
      {"world, eye in the first cell", &rendererGlobals.worldEntity, 10, 0, kRed},
      {"world, eye in the second cell", &rendererGlobals.worldEntity, 50, 0, kBlue},
      {"entity in the second cell", &entity, 10, 0, kBlue},
      // Unlike specular reflections, a reflection stage shows its probe in a probe view too.
      {"probe view", &rendererGlobals.worldEntity, 10, RDF_NOCUBEMAP, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    backEnd.currentEntity = c.entity;
    backEnd.viewParms.camera.origin[0] = c.eyeX;
    backEnd.refdef.flags = c.flags;
    DrawQuad(0x202020);
    EXPECT_TRUE(WindowIs(RgbImage(w_, h_, c.shown), c.label));
  }
  // Until the probes are built the black cube shows.
  glConfigExt.reflectionCubeMapsBuilt = false;
  backEnd.currentEntity = &rendererGlobals.worldEntity;
  DrawQuad(0x202020);
  EXPECT_TRUE(WindowIs(RgbImage(w_, h_, 0), "not built"));
}

}  // namespace
