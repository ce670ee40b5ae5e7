// The rooms of the light interactions' tests as map-writer text: room A (area 0) with a pillar, a
// patch and a soup, a door with a soup through it, room B (area 1), each surface kind with a shader
// of its own; the lights and eye points their views use; and the check of a view's lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/core/MathVector.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/ViewRecords.h"

namespace LightTest {

constexpr char kMap[] = R"(
room  -256 -128 0  0 128 128  shader textures/test/wallA
door     0  -32 0  16  32  96 shader textures/test/door
room    16 -128 0  272 128 128  area 1  shader textures/test/wallB
solid -140 -16 0  -110 16 96  shader textures/test/pillar
patch 3 3  -90 -32 16  -60 -32 48  -30 -32 16  -90 0 16  -60 0 48  -30 0 16  -90 32 16  -60 32 48  -30 32 16  shader textures/test/curve
soup  -80 40 10  -40 40 10  -60 40 40  shader textures/test/soup
soup  -2 0 10  40 0 10  40 0 40  shader textures/test/cross
)";

constexpr vec3_t kLightInA = {-64, 0, 64};
constexpr float kRadius = 60;  // bounds -124..-4, -60..60, 4..124: pillar, patch and soup
constexpr vec3_t kEyeInA = {-250, 0, 64};
constexpr uint32_t kDoorClosed = 1 << 1;  // area 1 hidden
// Its bounds reach room B's wall by the door and the soup through the door.
constexpr vec3_t kByTheDoor = {-20, 0, 48};
constexpr float kDoorRadius = 100;

// Each light's list, walked from its first interaction, is its run of the view's array.
inline void ExpectListsLinked(const viewParameters_t& parms) {
  for (int i = 0; i < parms.numInteractions;) {
    const trRefLight_t* light = parms.interactions[i].light;
    ASSERT_EQ(light->firstInteraction, &parms.interactions[i]);
    int walked = 0;
    for (const interaction_t* at = light->firstInteraction; at != nullptr; at = at->next) {
      ASSERT_EQ(at, &parms.interactions[i + walked]);
      ++walked;
    }
    EXPECT_EQ(walked, light->numInteractions);
    i += std::max(walked, 1);
  }
}

}  // namespace LightTest
