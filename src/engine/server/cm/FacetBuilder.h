// The build-time pools shared by every surface while its facets are made: up to kMaxPatchPlanes
// planes, hashed by distance, and up to kMaxFacets facets. CM_ResetPlanes empties both before each
// surface. Main thread only.
#pragma once

#include "engine/server/cm/PatchCollide.h"

constexpr int kMaxPatchPlanes = 20000;
constexpr int kMaxFacets = 20000;
// Points closer than this to a plane lie on it.
constexpr vec_t kPlaneTriEpsilon = 0.1f;
constexpr vec_t kNormalEpsilon = 0.0001f;
constexpr vec_t kDistEpsilon = 0.02f;

enum FacetSide { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

void CM_ResetPlanes();

// The pool plane through the three points, added when none is close enough; -1 for points that
// define no plane. Throws when the pool is full.
int CM_FindPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3);
// The pool plane equal to plane or to its opposite (flipped then 1), added when there is none.
int CM_FindPlane2(const vec4_t plane, int* flipped);
bool CM_PlaneEqual(const cmFacetPlane_t& p, const vec4_t plane, int* flipped);
// SIDE_ON for plane -1.
int CM_PointOnPlaneSide(const vec3_t p, int planeNum);
// The plane through the edge a-b that stands on pool plane planeNum.
int CM_EdgePlaneNum(int planeNum, const vec3_t a, const vec3_t b);
const cmFacetPlane_t& CM_PoolPlane(int planeNum);

// A zeroed facet in the next free slot; throws "MAX_FACETS" when the pool is full.
cmFacet_t& CM_NextFacet();
// Orients every border by which side of it the facet's points lie.
void CM_SetBorderInward(cmFacet_t& facet, const vec3_t* const* points, int numPoints);
bool CM_ValidateFacet(const cmFacet_t& facet);
void CM_AddFacetBevels(cmFacet_t& facet);
// Keeps the facet in the next free slot when it is valid, with its bevels.
void CM_KeepFacetIfValid(cmFacet_t& facet);
// Copies the pool into a new facet set with the given bounds, grown by 1.
cmFacetSet_t* CM_TakeFacetSet(const vec3_t mins, const vec3_t maxs);
