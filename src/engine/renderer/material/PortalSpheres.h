// The world's portal surfaces as the GPU culls them: a bounding sphere each, with its distance
// from the view written back per view and frame ("portalSurfaces").
//
// Main thread after R_SyncRenderThread, while the world's materials are generated.
#pragma once

#include <string>

struct MaterialSystem;

constexpr unsigned kPortalSurfaceBytes = 32;

// Keeps the collected portal surfaces and makes their buffer, mapped for reading; none without
// portals. The reason when it cannot be made, else empty.
std::string R_CreatePortalSurfaces(MaterialSystem& system);
void R_DeletePortalSurfaces(MaterialSystem& system);
