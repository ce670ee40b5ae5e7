// The scene's entities as draw surfaces of views of a loaded map-writer map: sprites with their
// fog, portal entities, missing and bad models, the door's brush model culled and lit at its
// centre, the first- and third-person flags, and the drops of types nobody knows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

// Loads a two-area map through the world loader, submits entities through the scene's entry points
// and inspects the draw surfaces of the view they queue. EntitySurfacesFrom runs one whole frame
// per call and leaves that frame's entity records in lastEntities_, where the tests read the
// culling and lighting results. The shaders have to exist before the map is loaded, because the
// lookup handed to the loader returns wallShader whatever name it is given.
shader_t* wallShader = nullptr;
shader_t* FindShader(const char*, int) { return wallShader; }

// Handle 0 doubles as the not-found result, so the search starts at 1 and SetUp asserts that the
// door's handle is not 0.
qhandle_t ModelNamed(const char* name) {
  for (int i = 1; i < R_NumModels(); ++i) {
    if (std::strcmp(R_GetModelByHandle(i)->name, name) == 0) return i;
  }
  return 0;
}

class EntitySurfaces : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    R_ModelInit();
    wallShader = &MakeShader("wall", 3, 1);
    sprite_ = &MakeShader("sprite", 3, 2);
    rendererGlobals.defaultShader = &MakeShader("<default>", 3, 3);
    MapWriter::MapDescription map = CmTest::TwoAreaMap();
    // One fog volume, x 300 to 400, y -100 to 100 and z 0 to 100; the sprite test places its
    // sprites against the face at x = 300.
    map.fogs = {{{{300, -100, 0}, {400, 100, 100}}}};
    const WorldLoadSettings settings{0, 1, false, true, nullptr, FindShader};
    R_LoadWorldFromBytes(world_, "maps/test.bsp", MapWriter::WriteBsp(map), "", settings, nullptr);
    rendererGlobals.world = &world_;
    R_ResetVisibility();
    // Inline brush models are named by a star and their number, so this one can only be found
    // after the map is loaded.
    door_ = ModelNamed("*1");
    ASSERT_NE(door_, 0);
  }
  void TearDown() override {
    // The global points into this fixture, so it is cleared before world_ goes away.
    rendererGlobals.world = nullptr;
    rendererGlobals.defaultShader = nullptr;
    R_ResetVisibility();
    SceneTest::TearDown();
  }

  // The draw surfaces of entities (not the world's) a view from origin along +x adds.
  std::vector<drawSurf_t> EntitySurfacesFrom(const vec3_t origin,
                                             const std::vector<refEntity_t>& entities) {
    RE_BeginFrame();
    RE_ClearScene();
    for (const refEntity_t& e : entities) RE_AddRefEntityToScene(&e);
    refdef_t view = View(0);
    VectorCopy(origin, view.viewOrigin);
    RE_RenderScene(&view);
    std::vector<drawSurf_t> found;
    const auto views = QueuedOf<DrawViewCommand>();
    // With no view queued the result is empty too, so a test that expects nothing cannot tell that
    // from a view without entity surfaces.
    if (!views.empty()) {
      const viewParameters_t& parms = views.front()->viewParms;
      for (int i = 0; i < parms.numDrawSurfs; ++i) {
        const drawSurf_t& s = parms.drawSurfs[i];
        if (!s.companion && s.entity != &rendererGlobals.worldEntity) found.push_back(s);
      }
    }
    // Taken before the frame ends. The copied surfaces keep pointers into this same array, so a
    // test can compare a surface's entity with an address in it.
    lastEntities_ = rendererGlobals.refdef.entities;
    RE_EndFrame(nullptr, nullptr);
    return found;
  }

  refEntity_t Sprite(float x, float y, float z, float radius) {
    refEntity_t e{};
    e.reType = RT_SPRITE;
    VectorSet(e.origin, x, y, z);
    e.radius = radius;
    e.shaderHandle = sprite_->index;
    return e;
  }

  world_t world_{};
  shader_t* sprite_ = nullptr;
  qhandle_t door_ = 0;
  // Not owned; indexed in the order the entities were passed to EntitySurfacesFrom.
  frameEntity_t* lastEntities_ = nullptr;
};

constexpr vec3_t kInA = {-144, 0, 64};

TEST_F(EntitySurfaces, SpritesAreFoggedOnlyByStrictOverlap) {
  // In the fog, outside it, and radius 0 on its face.
  const auto surfaces = EntitySurfacesFrom(
      kInA, {Sprite(350, 0, 50, 4), Sprite(200, 0, 50, 4), Sprite(300, 0, 50, 0)});
  ASSERT_EQ(surfaces.size(), 3u);
  int fogged = 0;
  for (const drawSurf_t& s : surfaces) {
    EXPECT_EQ(*s.surface, SF_ENTITY);
    EXPECT_EQ(s.shader, sprite_);
    EXPECT_FALSE(s.worldSurface);
    if (s.fogIndex != 0) ++fogged;
  }
  // Only the sprite at 350 counts. The one at 200 ends at 204, short of the face at 300, and the
  // one at 300 has no radius, so it touches the face without passing it.
  EXPECT_EQ(fogged, 1);
}

TEST_F(EntitySurfaces, MissingAndBadModelsDrawTheDefaultShaderPortalsNothing) {
  refEntity_t missing{};
  missing.reType = RT_MODEL;
  missing.modelHandle = 0;
  refEntity_t outOfRange = missing;
  outOfRange.modelHandle = 5000;
  refEntity_t portal{};
  portal.reType = RT_PORTALSURFACE;
  const auto surfaces = EntitySurfacesFrom(kInA, {missing, outOfRange, portal});
  // Handle 0 and handle 5000 each give one surface; the portal entity gives none.
  ASSERT_EQ(surfaces.size(), 2u);
  for (const drawSurf_t& s : surfaces) {
    EXPECT_EQ(*s.surface, SF_ENTITY);
    EXPECT_EQ(s.shader, rendererGlobals.defaultShader);
    EXPECT_EQ(s.fogIndex, 0);
  }
}

TEST_F(EntitySurfaces, TheDoorsBrushModelIsCulledAndLitAtItsCentre) {
  refEntity_t door{};
  door.reType = RT_MODEL;
  door.modelHandle = door_;
  // A zeroed entity has zero axes, which would collapse the model to a point, so it gets the
  // identity.
  for (int i = 0; i < 3; ++i) door.axis[i][i] = 1;
  const bspModel_t& bmodel = *R_GetModelByHandle(door_)->bsp;
  // Without surfaces in the model, the empty result of the view that faces away would prove
  // nothing.
  ASSERT_GT(bmodel.numSurfaces, 0);

  // Seen from room A: every face of the door that faces the view, all of them brush surfaces.
  const auto seen = EntitySurfacesFrom(kInA, {door});
  ASSERT_FALSE(seen.empty());
  for (const drawSurf_t& s : seen) {
    EXPECT_TRUE(s.worldSurface);
    EXPECT_EQ(s.fogIndex, 0);
  }
  EXPECT_TRUE(lastEntities_[0].lightingReady);
  EXPECT_NE(lastEntities_[0].cull, CULL_OUT);

  // Behind the view: nothing, and no light was worked out.
  const vec3_t facingAway = {200, 0, 64};
  EXPECT_TRUE(EntitySurfacesFrom(facingAway, {door}).empty());
  EXPECT_EQ(lastEntities_[0].cull, CULL_OUT);
  EXPECT_FALSE(lastEntities_[0].lightingReady);
}

TEST_F(EntitySurfaces, FirstAndThirdPersonFlagsInTheMainView) {
  refEntity_t third = Sprite(0, 0, 64, 4);
  third.renderFlags = RF_THIRD_PERSON;
  refEntity_t first = Sprite(0, 0, 64, 4);
  first.renderFlags = RF_FIRST_PERSON;
  refEntity_t bad{};
  bad.reType = RT_MODEL;
  bad.modelHandle = 5000;
  bad.renderFlags = RF_THIRD_PERSON;
  // The main view draws first-person entities and hides third-person ones.
  const auto surfaces = EntitySurfacesFrom(kInA, {third, first, bad});
  // The bad model adds no default-shader surface here, though the same handle does without the
  // flag: the third-person flag hides an entity before its model matters.
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].entity, &lastEntities_[1]);
}

TEST_F(EntitySurfaces, UnknownEntityAndModelTypesDrop) {
  refEntity_t badType = Sprite(0, 0, 64, 4);
  // Adding an entity of type -1 is accepted, so the drop comes only when the view is rendered.
  badType.reType = refEntityType_t(-1);
  model_t* strange = R_AllocModel();
  ASSERT_NE(strange, nullptr);
  strange->type = modelType_t(9);
  refEntity_t badModel{};
  badModel.reType = RT_MODEL;
  // The handle is valid, so the fallback for missing models does not apply and the type itself is
  // what gets refused.
  badModel.modelHandle = strange->index;
  struct Case {
    refEntity_t entity;
    const char* drop;
  };
  for (const Case& c : {Case{badType, "R_AddEntitySurfaces: Bad reType"},
                        Case{badModel, "R_AddEntitySurfaces: Bad modeltype"}}) {
    RE_BeginFrame();
    RE_ClearScene();
    RE_AddRefEntityToScene(&c.entity);
    refdef_t view = View(0);
    VectorCopy(kInA, view.viewOrigin);
    EXPECT_EQ(TestSupport::DropMessage([&] { RE_RenderScene(&view); }), c.drop);
    // The drop cuts RE_RenderScene short, so the frame is still ended here before the next case
    // begins another.
    RE_EndFrame(nullptr, nullptr);
  }
}

}  // namespace
