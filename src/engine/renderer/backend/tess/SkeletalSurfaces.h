// The surface-table entries of skeletal (MD5 and IQM) meshes: the CPU paths skin the vertexes
// into the batch, the GPU paths hand the bones to the skinning program and draw the static
// buffers at once. Both pose the model by the back end's current entity's skeleton. Back-end
// thread only.
#pragma once

#include <cstdint>

// An md5Surface_t, skinned into the batch.
void Tess_SurfaceMD5(const int32_t* surface);
// An srfIQModel_t: from its model's shared buffers when it has them, else skinned into the batch.
void Tess_SurfaceIQM(const int32_t* surface);
// An srfVBOMD5Mesh_t; nothing without both buffers.
void Tess_SurfaceVBOMD5Mesh(const int32_t* surface);
