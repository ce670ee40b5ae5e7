// The material system's portal walk over culling results written by hand: the nearest portals a
// view sees become its sub-views, numbered depth first along the walk of the frame before, and
// the frame's nine sub-views bound every view, the nested ones too. Without a world every portal
// counts as on screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

struct Record {
  float sphere[4];
  uint32_t drawSurfID;
  float distance;
  float padding[2];
};
static_assert(sizeof(Record) == 32);

constexpr uint32_t kPortals = 12;
constexpr float kCulled = -1;

class GpuPortalWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    rendererGlobals = {};
    for (drawSurf_t& surface : surfaces_) {
      surface = {};
      surface.entity = &rendererGlobals.worldEntity;
      surface.portalIndex = -1;
    }
    // Every portal culled in every view until a test says otherwise.
    for (uint32_t view = 0; view < kGpuPortalViews; ++view) {
      for (uint32_t portal = 0; portal < kPortals; ++portal) {
        Record& record = records_[view * kPortals + portal];
        record = {{0, 0, 0, 8}, portal, kCulled, {0, 0}};
      }
    }
    gpuPortalSurfaces = {surfaces_, kPortals, records_};
  }
  void TearDown() override {
    gpuPortalSurfaces = {};
    R_ResetGpuPortals();
  }

  // Portal p seen from view v at this distance.
  void See(uint32_t view, uint32_t portal, float distance) {
    records_[view * kPortals + portal].distance = distance;
  }

  int Walk(const GpuPortalView (&previous)[kGpuPortalViews]) {
    viewCounter_ = 0;
    for (GpuPortalView& view : table_) view = {};
    return R_WalkGpuPortals(0, 0, records_, previous, table_, viewCounter_);
  }

  // The portal indexes of a view's sub-views, in order.
  std::vector<uint32_t> PortalsOf(uint32_t view) const {
    std::vector<uint32_t> portals;
    for (uint32_t k = 0; k < table_[view].count; ++k) {
      portals.push_back(uint32_t(table_[table_[view].subViews[k]].portal - surfaces_));
    }
    return portals;
  }

  drawSurf_t surfaces_[kPortals];
  Record records_[kGpuPortalViews * kPortals];
  GpuPortalView table_[kGpuPortalViews];
  uint32_t viewCounter_ = 0;
  const GpuPortalView none_[kGpuPortalViews] = {};
};

TEST_F(GpuPortalWalk, AViewOpensItsNearestVisiblePortalsUpToTheFramesNineSubViews) {
  // Twelve portals seen, nearest last; a culled one and one the GPU named wrongly are left out.
  for (uint32_t portal = 0; portal < kPortals; ++portal) See(0, portal, float(100 - portal));
  See(0, 11, kCulled);
  records_[10].drawSurfID = kPortals;
  EXPECT_EQ(Walk(none_), 1);
  EXPECT_EQ(viewCounter_, kMaxGpuPortalSubViews);
  EXPECT_EQ(PortalsOf(0), (std::vector<uint32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  for (uint32_t k = 0; k < table_[0].count; ++k) EXPECT_EQ(table_[0].subViews[k], k + 1);

  // Fewer portals than the limits: each seen one, none of the culled.
  SetUp();
  See(0, 3, 50);
  See(0, 7, 20);
  EXPECT_EQ(Walk(none_), 1);
  EXPECT_EQ(PortalsOf(0), (std::vector<uint32_t>{7, 3}));
}

TEST_F(GpuPortalWalk, NestedViewsAreNumberedDepthFirstAndShareTheFramesLimit) {
  // The frame before: view 0 opened portal 0 as view 1, which opened portal 1 as view 2.
  GpuPortalView previous[kGpuPortalViews] = {};
  previous[0] = {1, nullptr, {1}};
  previous[1] = {1, &surfaces_[0], {2}};
  previous[2] = {0, &surfaces_[1], {}};
  // View 0 sees portals 0 and 5; view 1 sees portal 1 and four more; view 2 sees six.
  See(0, 0, 10);
  See(0, 5, 20);
  for (uint32_t portal : {1u, 2u, 3u, 4u, 6u}) See(1, portal, float(portal));
  for (uint32_t portal : {2u, 3u, 4u, 6u, 7u, 8u}) See(2, portal, float(portal));
  EXPECT_EQ(Walk(previous), 1);
  // View 1 (portal 0) first, its portal 1 becoming view 2, whose walk takes the numbers up to 8;
  // then view 1's other portals take the last one; view 0's second portal finds none left.
  EXPECT_EQ(viewCounter_, kMaxGpuPortalSubViews);
  EXPECT_EQ(PortalsOf(0), (std::vector<uint32_t>{0}));
  EXPECT_EQ(PortalsOf(1), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(table_[1].subViews[0], 2u);
  EXPECT_EQ(PortalsOf(2), (std::vector<uint32_t>{2, 3, 4, 6, 7, 8}));
  uint32_t listed = 0;
  for (const GpuPortalView& view : table_) {
    EXPECT_LE(view.count, kMaxGpuPortalsPerView);
    listed += view.count;
  }
  EXPECT_EQ(listed, kMaxGpuPortalSubViews);
}

}  // namespace
