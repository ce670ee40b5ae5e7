// Light from the world's light grid: sampled at any point (also for the cgame module), and worked
// out once per frame for each entity the back end shades with it.
//
// Main thread only.
#pragma once

#include "engine/core/MathVector.h"

struct frameEntity_t;
struct renderRefdef_t;

// The grid's ambient light, directed light and light direction at point, trilinearly from the
// surrounding grid points; 0 (outputs untouched) without a usable grid, else 1.
int R_LightForPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);

// Fills the entity's lighting unless the frame did so already, at point when given.
void R_LightEntity(const renderRefdef_t& refdef, frameEntity_t& entity,
                   const float* point = nullptr);
