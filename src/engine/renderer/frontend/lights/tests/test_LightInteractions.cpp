// The interaction lists of views of a loaded map: what a room's light reaches, the type bits under
// each switch, the order, shadow-only lights, the tiled renderer, restricted inverse lights, the
// scissors and the ring's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightScissor.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/frontend/lights/tests/LightTestMap.h"

namespace {

using LightTest::kByTheDoor;
using LightTest::kDoorClosed;
using LightTest::kDoorRadius;
using LightTest::kEyeInA;
using LightTest::kLightInA;
using LightTest::kRadius;

class LightInteractions : public LightTest::LightMapTest {};

std::set<std::string> Shaders(const std::vector<interaction_t>& list) {
  std::set<std::string> names;
  for (const interaction_t& i : list) names.insert(i.shader->name);
  return names;
}

TEST_F(LightInteractions, ARoomLightReachesItsRoomWithinItsBoundsOnly) {
  const auto list = Interactions({{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius}});
  // The pillar's face towards the light, the patch and the soup; the walls, floor and ceiling lie
  // outside the light's bounds.
  EXPECT_EQ(Shaders(list), (std::set<std::string>{"textures/test/pillar", "textures/test/curve",
                                                  "textures/test/soup"}));
  int grids = 0, pillarFaces = 0;
  for (const interaction_t& i : list) {
    EXPECT_EQ(i.type, kInteractionLight);
    EXPECT_EQ(i.entity, &rendererGlobals.worldEntity);
    EXPECT_EQ(i.cubeSideBits, 63);
    grids += *i.surface == SF_GRID;
    pillarFaces += std::string(i.shader->name) == "textures/test/pillar";
  }
  EXPECT_GE(grids, 1);
  EXPECT_EQ(pillarFaces, 1);  // the others turn away from it
  Cvar_Set("r_facePlaneCull", "0");
  pillarFaces = 0;
  for (const interaction_t& i :
       Interactions({{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius}}))
    pillarFaces += std::string(i.shader->name) == "textures/test/pillar";
  // The face on the floor and the one at the light's far side are inside its bounds too.
  EXPECT_GE(pillarFaces, 4);
}

TEST_F(LightInteractions, NothingBehindAClosedAreaPortal) {
  const LightMapTest::Light byTheDoor{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius};
  // Room B's ceiling lies in the light's bounds and, unlike B's faces that touch the door, only
  // in B's leaves.
  const int32_t* ceiling = nullptr;
  for (const int32_t* surface : SurfacesOf("textures/test/wallB")) {
    const auto* face = reinterpret_cast<const srfTriangles_t*>(surface);
    if (face->bounds[0][2] == 128) ceiling = surface;
  }
  ASSERT_NE(ceiling, nullptr);
  const auto reaches = [&](uint32_t hiddenAreas) {
    int type = 0;
    for (const interaction_t& i : Interactions({byTheDoor}, {}, hiddenAreas)) {
      if (i.surface == ceiling) type |= i.type;
    }
    return type;
  };
  EXPECT_EQ(reaches(kDoorClosed), 0);
  EXPECT_EQ(reaches(0), kInteractionLight);
  // With shadows the closed room's surfaces still cast, but are not lit.
  glConfigExt.shadowMapping = true;
  EXPECT_EQ(reaches(kDoorClosed), kInteractionShadow);
  EXPECT_EQ(reaches(0), kInteractionLight | kInteractionShadow);
}

TEST_F(LightInteractions, SurfacesOutOfViewKeepShadowBitsAndShadowOnlyLightsAddNone) {
  glConfigExt.shadowMapping = true;
  const LightMapTest::Light light{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius};
  // From room B looking on, the light's surfaces in room A lie behind the view.
  const vec3_t inB = {100, 0, 64};
  EXPECT_FALSE(Interactions({light}, {}, 0, kEyeInA, 0).empty());
  EXPECT_TRUE(Interactions({light}, {}, 0, inB, 0).empty());
  EXPECT_EQ(rendererGlobals.refdef.numInteractions, 0);
  // Half in view: room B's wall behind the eye keeps only the shadow bit.
  const LightMapTest::Light byTheDoor{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius};
  const vec3_t among = {-60, 0, 30};
  bool shadowOnly = false, lit = false;
  for (const interaction_t& i : Interactions({byTheDoor}, {}, 0, among, 180)) {
    if (std::string(i.shader->name) == "textures/test/wallB") {
      EXPECT_EQ(i.type, kInteractionShadow);
      shadowOnly = true;
    }
    lit |= (i.type & kInteractionLight) != 0;
  }
  EXPECT_TRUE(shadowOnly);
  EXPECT_TRUE(lit);
}

// One table: the bits of a visible world surface and of an entity inside and outside a
// restricted light's range, under the switches.
TEST_F(LightInteractions, TypeBitsTable) {
  struct Row {
    const char* name;
    bool shadowMapping;
    int flags;  // of the light: 2 restricts it to the entities after it
    const char* cvar;
    const char* value;
    int world, entityBefore, entityAfter;  // 0: no interaction
  };
  const Row rows[] = {
      {"no shadows", false, 0, nullptr, nullptr, 1, 1, 1},
      {"unrestricted", true, 0, nullptr, nullptr, 3, 3, 3},
      {"restricted", true, 2, nullptr, nullptr, 5, 1, 2},
      {"shadowless light", true, 0, "r_realtimeLightingCastShadows", "0", 1, 1, 1},
      {"no world", true, 0, "r_drawworld", "0", 0, 3, 3},
      {"no entities", true, 0, "r_drawentities", "0", 3, 0, 0},
      {"r_nocull", true, 0, "r_nocull", "1", 3, 3, 3},
      {"light frustums", true, 0, "r_noLightFrustums", "0", 3, 3, 3},
  };
  refEntity_t door{};
  door.reType = RT_MODEL;
  door.modelHandle = DoorModel();
  ASSERT_NE(door.modelHandle, 0);
  for (int k = 0; k < 3; ++k) door.axis[k][k] = 1;
  const LightMapTest::Light light{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    glConfigExt.shadowMapping = row.shadowMapping;
    if (row.cvar != nullptr) Cvar_Set(row.cvar, row.value);
    // The door before the light, then the light, then the door again: only the second lies in
    // a restricted light's range.
    RE_BeginFrame();
    RE_ClearScene();
    RE_AddRefEntityToScene(&door);
    RE_AddDynamicLightToScene(light.origin, light.radius, 1, 1, 1, 1, 0, row.flags);
    RE_AddRefEntityToScene(&door);
    refdef_t view = View(0);
    VectorCopy(kEyeInA, view.viewOrigin);
    view.areaMask[0] = uint8_t(kDoorClosed);
    RE_RenderScene(&view);
    const viewParameters_t& parms = rendererGlobals.viewParms;
    int world = 0, before = 0, after = 0;
    for (int i = 0; i < parms.numInteractions; ++i) {
      const interaction_t& interaction = parms.interactions[i];
      if (interaction.entity == &rendererGlobals.worldEntity) {
        if (std::string(interaction.shader->name) == "textures/test/wallA")
          world |= interaction.type;
      } else if (interaction.entity == &rendererGlobals.refdef.entities[0]) {
        before |= interaction.type;
      } else {
        after |= interaction.type;
      }
    }
    RE_EndFrame(nullptr, nullptr);
    if (row.cvar != nullptr) Cvar_Reset(row.cvar);
    EXPECT_EQ(world, row.world);
    EXPECT_EQ(before, row.entityBefore);
    EXPECT_EQ(after, row.entityAfter);
  }
}

TEST_F(LightInteractions, CurvesPortalsAndCullingSwitches) {
  const LightMapTest::Light light{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius};
  EXPECT_EQ(Shaders(Interactions({light})).count("textures/test/curve"), 1u);
  Cvar_Set("r_nocurves", "1");
  EXPECT_EQ(Shaders(Interactions({light})).count("textures/test/curve"), 0u);
  Cvar_Reset("r_nocurves");
  // A portal shader receives no light.
  shaders_["textures/test/soup"]->portalShader = true;
  EXPECT_EQ(Shaders(Interactions({light})).count("textures/test/soup"), 0u);
  shaders_["textures/test/soup"]->portalShader = false;
  // A shader that casts no shadow still gets its bits: the back end leaves it out of the maps.
  glConfigExt.shadowMapping = true;
  shaders_["textures/test/soup"]->noShadows = true;
  for (const interaction_t& i : Interactions({light})) {
    if (std::string(i.shader->name) == "textures/test/soup") {
      EXPECT_EQ(i.type, 3);
    }
  }
  // Pyramid faces: the patch below the light needs only some of the cube's faces.
  Cvar_Set("r_cullShadowPyramidFaces", "1");
  for (const interaction_t& i : Interactions({light})) {
    EXPECT_GT(i.cubeSideBits, 0);
    if (*i.surface == SF_GRID) {
      EXPECT_LT(i.cubeSideBits, 63);
    }
  }
  // r_nocull takes the walls outside its bounds in too, and every surface kind.
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(Shaders(Interactions({light})).count("textures/test/wallA"), 1u);
}

TEST_F(LightInteractions, SortedByShaderThenWorldBeforeEntitiesThenEntity) {
  refEntity_t door{};
  door.reType = RT_MODEL;
  door.modelHandle = DoorModel();
  for (int k = 0; k < 3; ++k) door.axis[k][k] = 1;
  // The door shader sorts between the world's own.
  shaders_["textures/test/door"]->sortedPosition = 4;
  shaders_["textures/test/pillar"]->sortedPosition = 5;
  const auto list =
      Interactions({{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius}}, {door, door}, 0);
  ASSERT_GT(list.size(), 3u);
  for (std::size_t i = 1; i < list.size(); ++i) {
    const interaction_t& a = list[i - 1];
    const interaction_t& b = list[i];
    ASSERT_LE(a.shaderNum, b.shaderNum) << i;
    if (a.shaderNum != b.shaderNum) continue;
    const bool aWorld = a.entity == &rendererGlobals.worldEntity;
    const bool bWorld = b.entity == &rendererGlobals.worldEntity;
    EXPECT_FALSE(!aWorld && bWorld) << i;
    if (!aWorld && !bWorld) {
      EXPECT_FALSE(std::less<const frameEntity_t*>()(b.entity, a.entity));
    }
  }
  // Unsorted, they stay in the order the walk added them: the world first.
  Cvar_Set("r_noInteractionSort", "1");
  const auto unsorted =
      Interactions({{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius}}, {door, door}, 0);
  ASSERT_EQ(unsorted.size(), list.size());
  EXPECT_EQ(unsorted.front().entity, &rendererGlobals.worldEntity);
  EXPECT_NE(unsorted.back().entity, &rendererGlobals.worldEntity);
}

TEST_F(LightInteractions, ASurfaceInASecondLeafAddsOnlyTheBitsItLacks) {
  glConfigExt.shadowMapping = true;
  // The soup through the door lies in room A's leaves, lit and casting, and in room B's, hidden
  // by the closed door, casting only: whichever leaf comes second adds only what the first did
  // not record.
  const LightMapTest::Light byTheDoor{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius};
  int seen = 0, records = 0;
  for (const interaction_t& i : Interactions({byTheDoor}, {}, kDoorClosed)) {
    if (std::string(i.shader->name) != "textures/test/cross") continue;
    EXPECT_EQ(seen & i.type, 0);
    seen |= i.type;
    ++records;
  }
  EXPECT_EQ(seen, kInteractionLight | kInteractionShadow);
  EXPECT_GE(records, 1);
  EXPECT_LE(records, 2);
}

TEST_F(LightInteractions, TheTiledRendererLeavesOrdinaryLightsToItself) {
  Cvar_Set("r_realtimeLightingRenderer", "1");
  RE_BeginFrame();
  RE_ClearScene();
  const vec3_t origins[4] = {{-64, 0, 64}, {-64, 10, 64}, {-64, 20, 64}, {-64, -20, 64}};
  for (int i = 0; i < 3; ++i) RE_AddDynamicLightToScene(origins[i], kRadius, 1, 1, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origins[3], kRadius, 1, 1, 1, 1, 0, 1);  // inverse
  refdef_t view = View(0);
  VectorCopy(kEyeInA, view.viewOrigin);
  view.areaMask[0] = uint8_t(kDoorClosed);
  RE_RenderScene(&view);
  const viewParameters_t& parms = rendererGlobals.viewParms;
  EXPECT_EQ(rendererGlobals.refdef.numShaderLights, 3);
  ASSERT_GT(parms.numInteractions, 0);
  for (int i = 0; i < parms.numInteractions; ++i) {
    EXPECT_EQ(parms.interactions[i].light, &rendererGlobals.refdef.lights[3]);
  }
  RE_EndFrame(nullptr, nullptr);
}

TEST_F(LightInteractions, ARestrictedInverseLightWithoutEntitiesBecomesAHugeProjectiveLight) {
  Interactions({{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius, 3}});
  ASSERT_EQ(lights_.size(), 1u);
  const trRefLight_t& light = lights_[0];
  EXPECT_EQ(light.type, RL_PROJ);
  // The perpendicular comes from a fast normalisation: a few units off at this size.
  EXPECT_NEAR(VectorLength(light.projRight), 346406.7f, 4);
  EXPECT_NEAR(VectorLength(light.projUp), 346406.7f, 4);
  EXPECT_NEAR(VectorLength(light.projTarget), kRadius, 1e-3f);
  EXPECT_EQ(light.falloffLength, 0);
  // Aimed at the entities of its range: a door after it.
  refEntity_t door{};
  door.reType = RT_MODEL;
  door.modelHandle = DoorModel();
  for (int k = 0; k < 3; ++k) door.axis[k][k] = 1;
  RE_BeginFrame();
  RE_ClearScene();
  RE_AddDynamicLightToScene(kLightInA, 200, 1, 1, 1, 1, 0, 3);
  RE_AddRefEntityToScene(&door);
  refdef_t view = View(0);
  VectorCopy(kEyeInA, view.viewOrigin);
  RE_RenderScene(&view);
  const trRefLight_t& aimed = rendererGlobals.refdef.lights[0];
  EXPECT_EQ(aimed.type, RL_PROJ);
  // Towards the door's centre (8, 0, 48) from the light.
  vec3_t towards = {8 - kLightInA[0], 0 - kLightInA[1], 48 - kLightInA[2]};
  VectorNormalize(towards);
  vec3_t target;
  VectorCopy(aimed.projTarget, target);
  VectorNormalize(target);
  EXPECT_GT(DotProduct(target, towards), 0.999f);
  RE_EndFrame(nullptr, nullptr);
}

// The rectangle lies in the viewport and holds the window position of every sampled point of
// the light's volume in front of the near plane.
TEST_F(LightInteractions, ScissorsHoldTheLightsVisibleVolume) {
  const vec3_t eyes[] = {{-250, 0, 64}, {-70, 5, 60}, {-140, 40, 64}};
  const LightMapTest::Light light{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius};
  for (const char* mode : {"0", "1", "2"}) {
    Cvar_Set("r_lightScissors", mode);
    for (const float* eye : eyes) {
      SCOPED_TRACE(std::string("r_lightScissors ") + mode);
      const auto list = Interactions({light}, {}, kDoorClosed, eye, 0);
      if (list.empty()) continue;
      const interaction_t& first = list.front();
      const viewParameters_t& view = lastView_;
      const int x0 = first.scissorX, y0 = first.scissorY;
      const int x1 = x0 + first.scissorWidth, y1 = y0 + first.scissorHeight;
      EXPECT_GE(x0, view.viewportX);
      EXPECT_GE(y0, view.viewportY);
      EXPECT_LE(x1, view.viewportX + view.viewportWidth);
      EXPECT_LE(y1, view.viewportY + view.viewportHeight);
      EXPECT_GE(first.scissorWidth, 0);
      EXPECT_GE(first.scissorHeight, 0);
      const plane_t& nearPlane = view.frustumSets[0][4];
      for (int n = 0; n < 1000; ++n) {
        vec3_t point;
        for (int k = 0; k < 3; ++k) {
          point[k] = kLightInA[k] + kRadius * (2 * float((n * (7 + 13 * k)) % 97) / 96 - 1);
        }
        if (DotProduct(point, nearPlane.normal) - nearPlane.dist < 0) continue;
        vec4_t eyeSpace, clip, normalized, window;
        R_TransformModelToClip(point, view.worldOrientation.modelViewMatrix, view.projectionMatrix,
                               eyeSpace, clip);
        R_TransformClipToWindow(clip, view, normalized, window);
        const float wx = std::clamp(window[0], float(view.viewportX),
                                    float(view.viewportX + view.viewportWidth));
        const float wy = std::clamp(window[1], float(view.viewportY),
                                    float(view.viewportY + view.viewportHeight));
        ASSERT_GE(wx, x0) << n;
        ASSERT_LE(wx, x1) << n;
        ASSERT_GE(wy, y0) << n;
        ASSERT_LE(wy, y1) << n;
      }
    }
  }
}

// A rectangle that got no point would clamp inside out, which the back end could not set.
TEST_F(LightInteractions, AScissorWithoutPointsIsTheViewport) {
  const LightMapTest::Light light{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius};
  Cvar_Set("r_lightScissors", "0");
  const auto list = Interactions({light});
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().scissorX, lastView_.viewportX);
  EXPECT_EQ(list.front().scissorY, lastView_.viewportY);
  EXPECT_EQ(list.front().scissorWidth, lastView_.viewportWidth);
  EXPECT_EQ(list.front().scissorHeight, lastView_.viewportHeight);
  Cvar_Set("r_lightScissors", "1");
  // A directional light adds no edges.
  rendererGlobals.viewParms = lastView_;
  trRefLight_t directional{};
  directional.type = RL_DIRECTIONAL;
  directional.rotation[3] = 1;
  directional.radius = 100;
  R_SetupLightView(directional);
  R_SetupLightScissor(directional);
  EXPECT_EQ(directional.scissorMinX, lastView_.viewportX);
  EXPECT_EQ(directional.scissorMaxX, lastView_.viewportX + lastView_.viewportWidth);
  EXPECT_EQ(directional.scissorMinY, lastView_.viewportY);
  EXPECT_EQ(directional.scissorMaxY, lastView_.viewportY + lastView_.viewportHeight);
  // Its direction is the rotated up axis, its position the origin.
  EXPECT_NEAR(directional.direction[2], 1, 1e-4f);
}

TEST_F(LightInteractions, CountsAndStatistics) {
  const LightMapTest::Light light{{kLightInA[0], kLightInA[1], kLightInA[2]}, kRadius};
  const auto list = Interactions({light, {{-5000, 0, 64}, 10}}, {}, kDoorClosed);
  // The frame's end clears the counters: these are the frame's.
  const FrontEndCounters& pc = lastCounters_;
  EXPECT_EQ(pc.lights, 1);
  EXPECT_EQ(pc.lightsBoxOut, 1);  // far behind the view
  EXPECT_EQ(pc.interactions, int(list.size()));
  EXPECT_EQ(pc.dlightSurfaces, int(list.size()));
  EXPECT_GT(pc.dlightSurfacesCulled, 0);
  glConfigExt.shadowMapping = true;
  Cvar_Set("r_cullShadowPyramidFaces", "1");
  Interactions({light});
  EXPECT_GT(pc.pyramidTests, 0);
  EXPECT_EQ(pc.pyramidTests, pc.pyramidCullIn + pc.pyramidCullClip + pc.pyramidCullOut);
}

TEST_F(LightInteractions, EntitiesByViewCullingRenderFlagsAndType) {
  glConfigExt.shadowMapping = true;
  refEntity_t door{};
  door.reType = RT_MODEL;
  door.modelHandle = DoorModel();
  for (int k = 0; k < 3; ++k) door.axis[k][k] = 1;
  refEntity_t third = door, first = door;
  third.renderFlags = RF_THIRD_PERSON;
  first.renderFlags = RF_FIRST_PERSON;
  refEntity_t sprite{};
  sprite.reType = RT_SPRITE;
  VectorSet(sprite.origin, -20, 0, 40);
  sprite.radius = 8;
  sprite.shaderHandle = shaders_["textures/test/soup"]->index;
  refEntity_t portal{};
  portal.reType = RT_PORTALSURFACE;
  VectorSet(portal.origin, -20, 0, 40);
  const LightMapTest::Light light{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, kDoorRadius};
  const auto bitsOfEntities = [&](const vec3_t eye, float yaw) {
    std::vector<int> bits(5, 0);
    for (const interaction_t& i :
         Interactions({light}, {door, third, first, sprite, portal}, 0, eye, yaw)) {
      if (i.entity == &rendererGlobals.worldEntity) continue;
      bits[std::size_t(i.entity - backEndData[0]->entities)] |= i.type;
    }
    return bits;
  };
  // In view: lit and casting, the third-person one casting only (the main view hides it),
  // sprites and portal surfaces none.
  EXPECT_EQ(bitsOfEntities(kEyeInA, 0), (std::vector<int>{3, 2, 3, 0, 0}));
  // Behind the eye they only cast.
  const vec3_t inA = {-60, 0, 48};
  EXPECT_EQ(bitsOfEntities(inA, 180), (std::vector<int>{2, 2, 2, 0, 0}));
}

TEST_F(LightInteractions, TheRingRefusesInteractionsPastItsEndOncePerFrame) {
  RE_BeginFrame();
  renderRefdef_t& refdef = rendererGlobals.refdef;
  refdef.interactions = backEndData[0]->interactions;
  refdef.numInteractions = kMaxInteractions - 2;
  trRefLight_t light{};
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  shader_t* shader = shaders_["textures/test/soup"];
  int32_t surface = SF_FACE;
  EXPECT_EQ(R_AddLightInteraction(light, &surface, shader, 63, 1), 1);
  EXPECT_EQ(R_AddLightInteraction(light, &surface, shader, 63, 1), 1);
  EXPECT_EQ(R_AddLightInteraction(light, &surface, shader, 63, 1), 0);
  EXPECT_EQ(R_AddLightInteraction(light, &surface, shader, 63, 1), 0);
  EXPECT_EQ(refdef.numInteractions, kMaxInteractions);
  EXPECT_EQ(light.numInteractions, 2);
  EXPECT_EQ(light.lastInteraction, &refdef.interactions[kMaxInteractions - 1]);
  EXPECT_EQ(light.firstInteraction->next, light.lastInteraction);
  EXPECT_EQ(R_AddLightInteraction(light, &surface, nullptr, 63, 1), 0);
  RE_EndFrame(nullptr, nullptr);
}

TEST_F(LightInteractions, BadEntityTypesDrop) {
  refEntity_t badType{};
  badType.reType = refEntityType_t(-1);
  model_t* strange = R_AllocModel();
  strange->type = modelType_t(9);
  refEntity_t badModel{};
  badModel.reType = RT_MODEL;
  badModel.modelHandle = strange->index;
  const struct {
    refEntity_t entity;
    const char* drop;
  } cases[] = {{badType, "R_AddEntityInteractions: Bad reType"},
               {badModel, "R_AddEntityInteractions: Bad modeltype"}};
  // The view's own entity pass drops first on these, so the light's pass is driven directly.
  for (const auto& c : cases) {
    RE_BeginFrame();
    RE_ClearScene();
    RE_AddRefEntityToScene(&c.entity);
    RE_AddDynamicLightToScene(kLightInA, kRadius, 1, 1, 1, 1, 0, 0);
    Cvar_Set("r_drawentities", "0");
    refdef_t view = View(0);
    VectorCopy(kEyeInA, view.viewOrigin);
    RE_RenderScene(&view);
    Cvar_Set("r_drawentities", "1");
    rendererGlobals.refdef.numEntities = 1;
    rendererGlobals.refdef.entities = backEndData[0]->entities;
    rendererGlobals.refdef.numLights = 1;
    rendererGlobals.refdef.lights = backEndData[0]->lights;
    EXPECT_EQ(TestSupport::DropMessage([] { R_AddLightInteractions(); }), c.drop);
    RE_EndFrame(nullptr, nullptr);
  }
}

}  // namespace

namespace {

// Room B holds 40,000 small faces behind the closed door: a light by the door has that many
// shadow-only interactions, past what 16-bit counts hold, and one lit room besides.
class ManyShadowCasters : public LightTest::LightMapTest {
 protected:
  static constexpr int kFaces = 40000;
  std::string Description() const override {
    std::string text = LightTest::kMap;
    for (int i = 0; i < kFaces; ++i) {
      const float x = 40 + float(i % 200);
      const float y = -100 + float(i / 200);
      text += "face " + std::to_string(x) + " " + std::to_string(y) + " 1  " +
              std::to_string(x + 0.5f) + " " + std::to_string(y) + " 1  " +
              std::to_string(x + 0.5f) + " " + std::to_string(y + 0.5f) + " 1  " +
              std::to_string(x) + " " + std::to_string(y + 0.5f) +
              " 1  shader textures/test/soup\n";
    }
    return text;
  }
};

TEST_F(ManyShadowCasters, CountsHoldMoreThanSixteenBits) {
  glConfigExt.shadowMapping = true;
  const auto list = Interactions({{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, 300}});
  ASSERT_EQ(lights_.size(), 1u);
  const trRefLight_t& light = lights_[0];
  EXPECT_GE(light.numShadowOnlyInteractions, kFaces);
  EXPECT_GT(light.numInteractions, light.numShadowOnlyInteractions);
  EXPECT_EQ(light.numInteractions, int(list.size()));
  int shadowOnly = 0;
  for (const interaction_t& i : list) shadowOnly += (i.type & kInteractionLight) == 0;
  EXPECT_EQ(shadowOnly, light.numShadowOnlyInteractions);
  // Seen from room B instead, with the door closed only B is in view... and A's surfaces, out
  // of it, cast only: a light of 40,000 lit and a few shadow-only interactions keeps them all.
  const vec3_t inB = {200, 0, 64};
  EXPECT_GE(
      Interactions({{{kByTheDoor[0], kByTheDoor[1], kByTheDoor[2]}, 300}}, {}, 1, inB, 180).size(),
      std::size_t(kFaces));
}

}  // namespace
