// The surface-table entries of vertex-animated (MD3) meshes: the CPU path blends the entity's two
// frames into the batch, the GPU path draws the surface's static buffers at once with the frames
// to interpolate between. Both read the back end's current entity. Back-end thread only.
#pragma once

#include <cstdint>

// An mdvSurface_t.
void Tess_SurfaceMDV(const int32_t* surface);
// An srfVBOMDVMesh_t; nothing without both buffers.
void Tess_SurfaceVBOMDVMesh(const int32_t* surface);
