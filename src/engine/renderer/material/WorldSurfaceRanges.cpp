/*
 * Reduces the different kinds of world surface record to one common range of indexes with a
 * bounding sphere. The kind in the first word selects the cast, and a shared template copies the
 * fields the records have in common.
 */
#include "engine/renderer/material/WorldSurfaceRanges.h"

#include "engine/core/MathVector.h"
#include "engine/renderer/state/VBOMeshSurface.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// The count is passed in because the records store it differently: as triangles or directly as
// indexes.
template <typename Record>
WorldSurfaceRange RangeOf(const Record& record, uint32_t count) {
  WorldSurfaceRange range;
  range.vbo = record.vbo;
  range.ibo = record.ibo;
  range.firstIndex = uint32_t(record.firstIndex);
  range.count = count;
  VectorCopy(record.origin, range.origin);
  range.radius = record.radius;
  return range;
}

}  // namespace

WorldSurfaceRange R_WorldSurfaceRange(const int32_t* surface) {
  switch (*surface) {
    case SF_FACE:
    case SF_TRIANGLES: {
      const auto& record = *reinterpret_cast<const srfTriangles_t*>(surface);
      // Three indexes per triangle: a quad of 2 triangles gives 6.
      return RangeOf(record, 3 * uint32_t(record.numTriangles));
    }
    case SF_GRID: {
      const auto& record = *reinterpret_cast<const srfGrid_t*>(surface);
      return RangeOf(record, 3 * uint32_t(record.numTriangles));
    }
    case SF_VBO_MESH: {
      const auto& record = *reinterpret_cast<const srfVBOMesh_t*>(surface);
      return RangeOf(record, record.numIndexes);
    }
    default:
      // Other kinds get null buffers and a count of 0.
      return {};
  }
}
