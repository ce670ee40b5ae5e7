// One side of a light's shadow maps made ready to fill: its framebuffer and image, and the light's
// view and projection of that side (a cube face, the projective frustum or a sun split cropped to
// its casters and receivers); and the orientation of an entity seen from the light.
//
// Back-end thread only, except the pure side matrices.
#pragma once

#include "engine/core/MathMatrix.h"
#include "engine/renderer/state/SceneRecords.h"

constexpr int kShadowCubeSides = 6;

// Binds and clears the side's map (or clip map), sets the light's view matrix and loads the side's
// projection. Omni and directional lights keep that projection in the light; a projective light
// keeps the projection its attenuation reads. first is the light's first interaction in the view
// being drawn, whose casters and receivers crop a sun split.
void RB_SetupShadowMapSide(trRefLight_t& light, const interaction_t* first, int side, bool clip);

// Face side of an omni light's shadow cube at position, as the cube map's texel layout wants it:
// the view matrix, and the projection with near 1 and far range.
void RB_ShadowCubeSideView(const vec3_t position, float range, int side, matrix_t view,
                           matrix_t projection);
// A projective light's shadow projection: its frustum onto -1..1 as its projection lays it out
// (mirrored across s where that would turn faces over), with depth in front of far growing with
// distance.
void RB_ProjectiveShadowProjection(const trRefLight_t& light, matrix_t projection);
// A projective light's world to shadow-map coordinates (divided by w), mirrored as its map.
void RB_ProjectiveShadowMatrix(const trRefLight_t& light, matrix_t shadow);

// The orientation entity is drawn with into the light's shadow map: a model entity as seen from
// the light's view, any other the light's view itself.
void RB_RotateForEntityInLightView(const frameEntity_t* entity, const trRefLight_t& light,
                                   orientationr_t& out);
