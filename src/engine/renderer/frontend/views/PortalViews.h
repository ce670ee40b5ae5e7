// Portal and mirror views: a draw surface of a portal shader opens a sub-view through it, a
// reflection of the current view (a mirror) or the world seen from a camera entity elsewhere,
// restricted to the portal's rectangle on screen and clipped by the portal's planes.
//
// Main thread only.
#pragma once

#include "engine/core/MathPlane.h"

struct drawSurf_t;

// What R_PortalScreenRect found.
enum class PortalOnScreen { Render, BeyondRange, OffScreen };

// Pixel bounds, inclusive.
struct PortalRect {
  int x0, y0, x1, y1;
};

// 1 when a sub-view was rendered, 0 when the levels are used up, portals are off or the portal
// showed nothing.
int R_TryPortalView(drawSurf_t* drawSurf);
int R_RenderPortalView(drawSurf_t* drawSurf);
// Narrows rect (the current view's scissor on entry) to where the portal lies on screen.
PortalOnScreen R_PortalScreenRect(drawSurf_t* drawSurf, PortalRect& rect);
// The plane of the surface's first triangle, polygon vertices or face; (1, 0, 0) 0 for others.
void R_PlaneForSurface(const int32_t* surface, plane_t& plane);
