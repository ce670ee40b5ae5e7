// MD3 entities turned into draw surfaces of a view of the test's own, without GL: the culling
// counters, the frame checks and the flags that hide an entity or fix its level.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/entities/MdvEntities.h"
#include "engine/renderer/models/entities/tests/EntityTestView.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Two levels of two surfaces each; frame f of a level is a 16-unit cube at x = 16 f.
struct Level {
  mdvFrame_t frames[3]{};
  mdvSurface_t surfaces[2]{};
  srfVBOMDVMesh_t meshes[2]{};
  srfVBOMDVMesh_t* meshList[2] = {&meshes[0], &meshes[1]};
  mdvModel_t mdv{};
  explicit Level(int numFrames) {
    for (int f = 0; f < 3; f++) {
      VectorSet(frames[f].bounds[0], 16.0f * f - 8, -8, -8);
      VectorSet(frames[f].bounds[1], 16.0f * f + 8, 8, 8);
      VectorSet(frames[f].localOrigin, 16.0f * f, 0, 0);
      frames[f].radius = 14;
    }
    for (int s = 0; s < 2; s++) {
      surfaces[s].surfaceType = kSurfaceMDV;
      meshes[s] = {kSurfaceVBOMDVMesh, &mdv, &surfaces[s], 3, 3, nullptr, nullptr};
    }
    mdv = {numFrames, frames, 0, nullptr, nullptr, 2, surfaces, 2, meshList};
  }
};

class MdvEntities : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    shader_ = &MakeShader("model", 3, 5);
    model_.type = MODEL_MDV;
    model_.numLods = 2;
    model_.mdv[0] = &detailed_.mdv;
    model_.mdv[1] = &rough_.mdv;
    rendererGlobals.currentModel = &model_;
    rendererGlobals.refdef.drawSurfs = backEndData[rendererGlobals.smpFrame]->drawSurfs;
    rendererGlobals.refdef.entities = backEndData[rendererGlobals.smpFrame]->entities;
    ent_ = &rendererGlobals.refdef.entities[0];
    rendererGlobals.refdef.flags = RDF_NOWORLDMODEL;
    Cvar::SetValue("logs.level.default", "debug");
    EntityTest::LookAlongXFromTheOrigin();
  }
  void TearDown() override {
    r_vboModels->integer = 1;
    glConfigExt.shadowMapping = false;
    Cvar_Reset("logs.level.default");
    SceneTest::TearDown();
  }

  // The entity at x along the view, its frames and flags; the surfaces it added.
  int Add(float x, int frame, int previous, uint32_t flags = 0) {
    *ent_ = {};
    ent_->e.reType = RT_MODEL;
    for (int i = 0; i < 3; i++) ent_->e.axis[i][i] = 1;
    VectorSet(ent_->e.origin, x, 0, 0);
    ent_->e.frame = frame;
    ent_->e.previousFrame = previous;
    ent_->e.renderFlags = flags;
    ent_->e.shaderHandle = shader_->index;
    rendererGlobals.currentEntity = ent_;
    R_RotateEntityForViewParms(*ent_, rendererGlobals.viewParms, rendererGlobals.orientation);
    const int before = rendererGlobals.refdef.numDrawSurfs;
    R_AddMDVSurfaces(ent_);
    return rendererGlobals.refdef.numDrawSurfs - before;
  }

  shader_t* shader_ = nullptr;
  Level detailed_{3};
  Level rough_{2};
  model_t model_{};
  frameEntity_t* ent_ = nullptr;
};

TEST_F(MdvEntities, SpheresOfBothFramesThenTheBoxCull) {
  struct Case {
    float x;
    int frame, previous;
    int surfaces;
    int sphereIn, sphereClip, sphereOut, boxIn, boxClip, boxOut;
  };
  const Case cases[] = {
      {100, 0, 0, 2, 1, 0, 0, 0, 0, 0},   // one sphere, inside
      {100, 1, 0, 2, 1, 0, 0, 0, 0, 0},   // both inside
      {-100, 1, 0, 0, 0, 0, 1, 0, 0, 0},  // both outside
      {0, 0, 0, 2, 0, 1, 0, 0, 1, 0},     // the camera inside: clipped, then the box clips
      {-16, 2, 0, 2, 0, 0, 0, 0, 1, 0},   // frame 2 inside, frame 0 out: the box decides
      {-40, 2, 0, 0, 0, 0, 0, 0, 0, 1},   // disagreeing, and the box is outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.frame));
    rendererGlobals.pc = {};
    EXPECT_EQ(Add(c.x, c.frame, c.previous, RF_NOLOD), c.surfaces);
    const FrontEndCounters& pc = rendererGlobals.pc;
    EXPECT_EQ(pc.sphereCullMdvIn, c.sphereIn);
    EXPECT_EQ(pc.sphereCullMdvClip, c.sphereClip);
    EXPECT_EQ(pc.sphereCullMdvOut, c.sphereOut);
    EXPECT_EQ(pc.boxCullMdvIn, c.boxIn);
    EXPECT_EQ(pc.boxCullMdvClip, c.boxClip);
    EXPECT_EQ(pc.boxCullMdvOut, c.boxOut);
    EXPECT_EQ(ent_->cull, c.surfaces == 0 ? CULL_OUT : c.sphereIn ? CULL_IN : CULL_CLIP);
  }
  // The bounds span both frames.
  Add(100, 2, 0, RF_NOLOD);
  EXPECT_EQ(ent_->localBounds[0][0], -8);
  EXPECT_EQ(ent_->localBounds[1][0], 40);
}

TEST_F(MdvEntities, FramesAreWrappedOrResetAndLevelsChosen) {
  // Bit 10 keeps the detailed level, with its three frames.
  Add(100, 5, 4, RF_NOLOD | RF_WRAP_FRAMES);
  EXPECT_EQ(ent_->e.frame, 2);
  EXPECT_EQ(ent_->e.previousFrame, 1);
  capture.Clear();
  Add(100, 3, 1, RF_NOLOD);
  EXPECT_EQ(ent_->e.frame, 0);
  EXPECT_EQ(ent_->e.previousFrame, 0);
  EXPECT_TRUE(capture.Contains("R_AddMDVSurfaces: no such frame 1 to 3 for '' (0)"));

  // Far away the rough level is drawn, whose two frames frame 2 is not one of.
  Cvar_Set("r_lodBias", "1");
  capture.Clear();
  EXPECT_EQ(Add(100, 2, 2), 2);
  EXPECT_TRUE(capture.Contains("no such frame 2 to 2 for '' (1)"));
  EXPECT_EQ(rendererGlobals.refdef.drawSurfs[rendererGlobals.refdef.numDrawSurfs - 1].surface,
            &rough_.meshes[1].surfaceType);
  Cvar_Set("r_lodBias", "0");
}

TEST_F(MdvEntities, SurfacesAndTheirShaders) {
  // The GPU meshes, or the plain surfaces without "r_vboModels".
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD), 2);
  const drawSurf_t* added = rendererGlobals.refdef.drawSurfs + rendererGlobals.refdef.numDrawSurfs;
  EXPECT_EQ(added[-2].surface, &detailed_.meshes[0].surfaceType);
  EXPECT_EQ(added[-1].shader, shader_);
  // Latched: what a restart with "r_vboModels" 0 would give.
  r_vboModels->integer = 0;
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD), 2);
  r_vboModels->integer = 1;
  added = rendererGlobals.refdef.drawSurfs + rendererGlobals.refdef.numDrawSurfs;
  EXPECT_EQ(added[-1].surface, &detailed_.surfaces[1].surfaceType);

  // Drawn only in other views: culled in the main view, but nothing added.
  rendererGlobals.pc = {};
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD | RF_THIRD_PERSON), 0);
  EXPECT_EQ(rendererGlobals.pc.sphereCullMdvIn, 1);
  EXPECT_EQ(ent_->cull, CULL_IN);
  rendererGlobals.viewParms.recursionDepth = 1;
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD | RF_THIRD_PERSON), 2);
  rendererGlobals.viewParms.recursionDepth = 0;
}

// A light's interactions take the surfaces and shaders the entity draws with.
TEST_F(MdvEntities, InteractionsTakeTheSurfacesTheEntityDrawsWith) {
  rendererGlobals.refdef.interactions = backEndData[rendererGlobals.smpFrame]->interactions;
  for (int vbo : {1, 0}) {
    r_vboModels->integer = vbo;
    rendererGlobals.refdef.numInteractions = 0;
    Add(100, 0, 0, RF_NOLOD);
    trRefLight_t light{};
    R_AddMDVInteractions(*ent_, light, kInteractionShadow, 5);
    ASSERT_EQ(light.numInteractions, 2);
    ASSERT_EQ(light.numShadowOnlyInteractions, 2);
    int s = 0;
    for (const interaction_t* i = light.firstInteraction; i != nullptr; i = i->next, ++s) {
      EXPECT_EQ(i->surface,
                vbo != 0 ? &detailed_.meshes[s].surfaceType : &detailed_.surfaces[s].surfaceType);
      EXPECT_EQ(i->shader, shader_);
      EXPECT_EQ(i->shaderNum, 5);
      EXPECT_EQ(i->entity, ent_);
      EXPECT_EQ(i->type, kInteractionShadow);
      EXPECT_EQ(i->cubeSideBits, 5);
    }
  }
  r_vboModels->integer = 1;
}

TEST_F(MdvEntities, EntitiesAreLitUnlessHiddenWithoutShadowMaps) {
  // Without a world the light is the default one; the minimum light adds to it.
  Add(100, 0, 0, RF_NOLOD);
  EXPECT_TRUE(ent_->lightingReady);
  const float ambient = ent_->ambientLight[0];
  Add(100, 0, 0, RF_NOLOD | RF_MINLIGHT);
  EXPECT_TRUE(ent_->lightingReady);
  EXPECT_GT(ent_->ambientLight[0], ambient);
  // Culled away: not lit.
  Add(-100, 0, 0, RF_NOLOD);
  EXPECT_FALSE(ent_->lightingReady);
  // Hidden in the main view: lit only for the shadows it casts into shadow maps.
  Add(100, 0, 0, RF_NOLOD | RF_THIRD_PERSON);
  EXPECT_FALSE(ent_->lightingReady);
  glConfigExt.shadowMapping = true;
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD | RF_THIRD_PERSON), 0);
  EXPECT_TRUE(ent_->lightingReady);
  // In a mirror it is drawn, and lit.
  glConfigExt.shadowMapping = false;
  rendererGlobals.viewParms.recursionDepth = 1;
  EXPECT_EQ(Add(100, 0, 0, RF_NOLOD | RF_THIRD_PERSON), 2);
  EXPECT_TRUE(ent_->lightingReady);
  rendererGlobals.viewParms.recursionDepth = 0;
}

}  // namespace
