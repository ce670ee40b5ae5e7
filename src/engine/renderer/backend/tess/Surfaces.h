// The surface table: every renderable surface record begins with its type, and one table turns a
// surface of each type into tessellator input, written into the batch (CPU path) or named as an
// index range of buffers that already hold it (GPU path).
//
// Back-end thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/state/SurfaceTypes.h"
#include "engine/renderer/state/VBOMeshSurface.h"

// Tessellates the surface whose record starts at surface with its type's function; a type outside
// the table is a bad surface.
void Tess_Surface(const int32_t* surface);

// The renderer's unit quad (-1..1 in x and y) as a GPU mesh.
srfVBOMesh_t R_GenericQuadSurface();
