// Portal and mirror views of scenes without GL: facing mirrors and their reflections, the portal
// levels, the portal entity a surface takes, and where a world portal lies on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/PortalViews.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"

namespace {

class PortalViews : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    world_.numFogs = 1;
    mirror_ = &MakeShader("mirror", 1, 1);
    mirror_->portalRange = 1024;
  }
  void TearDown() override {
    Cvar_Set("r_max_portal_levels", "5");
    Cvar_Set("r_zfar", "0");
    rendererGlobals.world = nullptr;
    SceneTest::TearDown();
  }

  // A 40 × 40 square of the portal shader across the plane x = x.
  void AddPortalQuad(float x) {
    const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    polyVert_t verts[4] = {};
    for (int i = 0; i < 4; ++i) {
      VectorSet(verts[i].position, x, corners[i][0], corners[i][1] + 50);
    }
    RE_AddOnePolyToScene(mirror_->index, 4, verts);
  }

  static refEntity_t PortalEntity(const vec3_t origin, const vec3_t camera) {
    refEntity_t e{};
    e.reType = RT_PORTALSURFACE;
    VectorCopy(origin, e.origin);
    VectorCopy(camera, e.previousOrigin);
    for (int i = 0; i < 3; ++i) e.axis[i][i] = 1;
    return e;
  }

  // The colour passes of every view the scene rendered, in order.
  std::vector<viewParameters_t> RenderedViews(const vec3_t origin) {
    refdef_t view = View(0);
    VectorCopy(origin, view.viewOrigin);
    view.viewOrigin[2] = 50;
    RE_RenderScene(&view);
    std::vector<viewParameters_t> views;
    for (const DrawViewCommand* command : QueuedOf<DrawViewCommand>()) {
      if (!command->depthPass) views.push_back(command->viewParms);
    }
    return views;
  }

  // Mirrors at x = 100 and x = -100 facing each other, seen from between them.
  std::vector<viewParameters_t> FacingMirrorViews() {
    rendererGlobals.world = &world_;
    AddPortalQuad(100);
    AddPortalQuad(-100);
    const vec3_t onFirst = {100, 0, 50}, onSecond = {-100, 0, 50};
    refEntity_t first = PortalEntity(onFirst, onFirst);
    refEntity_t second = PortalEntity(onSecond, onSecond);
    RE_AddRefEntityToScene(&first);
    RE_AddRefEntityToScene(&second);
    const vec3_t origin = {0, 0, 0};
    return RenderedViews(origin);
  }

  world_t world_{};
  shader_t* mirror_ = nullptr;
};

TEST_F(PortalViews, FacingMirrorsAlternateTheirReflections) {
  const auto views = FacingMirrorViews();
  // The main view and its mirrors up to the limit of views a scene may render.
  ASSERT_GE(views.size(), 6u);
  ASSERT_LE(views.size(), std::size_t(kMaxViews));
  EXPECT_EQ(views.back().recursionDepth, 0);
  int deepest = 0;
  for (const viewParameters_t& view : views) {
    deepest = std::max(deepest, view.recursionDepth);
    EXPECT_EQ(view.reflectionCount, view.recursionDepth);
    EXPECT_EQ(view.mirrored, view.recursionDepth > 0);
    // Upright in every view: an odd reflection has its up axis negated against forward × left.
    vec3_t cross;
    CrossProduct(view.camera.axis[0], view.camera.axis[1], cross);
    EXPECT_NEAR(view.camera.axis[2][2], 1, 1e-3);
    EXPECT_NEAR(DotProduct(cross, view.camera.axis[2]), view.reflectionCount % 2 ? -1 : 1, 1e-3);
  }
  EXPECT_EQ(deepest, 5);
  EXPECT_EQ(QueuedOf<PreparePortalCommand>().size(), QueuedOf<FinalisePortalCommand>().size());
  // The first reflection's eye is 100 units behind its mirror: its near plane lies on the
  // mirror, where the scissor's corners meet it.
  const auto first = std::find_if(views.begin(), views.end(),
                                  [](const viewParameters_t& v) { return v.recursionDepth == 1; });
  ASSERT_NE(first, views.end());
  EXPECT_GE(first->nearDistance, 100 - 1e-2f);
  EXPECT_LT(first->nearDistance, 400);
}

TEST_F(PortalViews, NoPortalLevelsStillLetTheMainViewOpenItsPortals) {
  Cvar_Set("r_max_portal_levels", "0");
  const auto views = FacingMirrorViews();
  // Both mirrors once, no mirror in a mirror.
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].recursionDepth, 1);
  EXPECT_EQ(views[1].recursionDepth, 1);
  EXPECT_EQ(views[2].recursionDepth, 0);
}

TEST_F(PortalViews, OfEquidistantPortalEntitiesTheFirstIsTaken) {
  rendererGlobals.world = &world_;
  AddPortalQuad(100);
  // A polygon has no portal record: its portal origin is the world's origin.
  const vec3_t a = {0, 200, 0}, b = {0, -200, 0}, camera = {500, 500, 50};
  refEntity_t mirror = PortalEntity(a, a);
  refEntity_t portal = PortalEntity(b, camera);
  RE_AddRefEntityToScene(&mirror);
  RE_AddRefEntityToScene(&portal);
  Cvar_Set("r_max_portal_levels", "0");
  const vec3_t origin = {0, 0, 0};
  auto views = RenderedViews(origin);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].mirrored);
}

TEST_F(PortalViews, AWorldPortalsPlaceOnScreen) {
  worldPortal_t portal{};
  world_.numPortals = 1;
  world_.portals = &portal;
  rendererGlobals.world = &world_;
  // A world without a tree has no visible bounds to end the view at.
  Cvar_Set("r_zfar", "4096");
  const vec3_t origin = {0, 0, 0};
  RenderedViews(origin);  // the main view's parameters stay current
  drawSurf_t surface{};
  surface.entity = &rendererGlobals.worldEntity;
  surface.shader = mirror_;
  surface.portalIndex = 0;
  // The portal's box from mins to maxs.
  auto place = [&](std::array<float, 6> box, PortalRect& rect) {
    for (int i = 0; i < 3; ++i) {
      portal.mins[i] = box[std::size_t(i)];
      portal.maxs[i] = box[std::size_t(i + 3)];
      portal.origin[i] = 0.5f * (portal.mins[i] + portal.maxs[i]);
    }
    return R_PortalScreenRect(&surface, rect);
  };
  PortalRect rect;
  const viewParameters_t& view = rendererGlobals.viewParms;
  // Wholly left of the view: off screen.
  EXPECT_EQ(place({90, 200, 40, 110, 240, 60}, rect), PortalOnScreen::OffScreen);
  // Across the near plane: the whole scissor.
  EXPECT_EQ(place({-10, -10, 40, 10, 10, 60}, rect), PortalOnScreen::Render);
  EXPECT_EQ(rect.x0, view.scissorX);
  EXPECT_EQ(rect.x1, view.scissorX + view.scissorWidth - 1);
  // Ahead: the rectangle it covers.
  EXPECT_EQ(place({100, -10, -10, 100, 10, 10}, rect), PortalOnScreen::Render);
  EXPECT_GT(rect.x0, view.scissorX);
  EXPECT_LT(rect.x1, view.scissorX + view.scissorWidth - 1);
  // Beyond its range: only the portal's commands.
  EXPECT_EQ(place({2000, -10, -10, 2000, 10, 10}, rect), PortalOnScreen::BeyondRange);
  // Outside the scissor of a nested view: off screen, not a rectangle outside it.
  rendererGlobals.viewParms.scissorX = 0;
  rendererGlobals.viewParms.scissorWidth = 100;
  EXPECT_EQ(place({100, -60, -10, 100, -40, 10}, rect), PortalOnScreen::OffScreen);
}

TEST_F(PortalViews, ThePlaneOfEachKindOfSurface) {
  plane_t plane;
  R_PlaneForSurface(nullptr, plane);
  EXPECT_EQ(plane.normal[0], 1);
  EXPECT_EQ(plane.dist, 0);
  int32_t sprite = SF_ENTITY;
  R_PlaneForSurface(&sprite, plane);
  EXPECT_EQ(plane.normal[0], 1);
  polyVert_t verts[3] = {};
  VectorSet(verts[0].position, 0, 0, 5);
  VectorSet(verts[1].position, 1, 0, 5);
  VectorSet(verts[2].position, 0, 1, 5);
  srfPoly_t poly{kSurfacePoly, 0, 3, 0, verts};
  R_PlaneForSurface(&poly.surfaceType, plane);
  EXPECT_NEAR(std::abs(plane.normal[2]), 1, 1e-4);
  EXPECT_NEAR(plane.dist * plane.normal[2], 5, 1e-3);
}

}  // namespace
