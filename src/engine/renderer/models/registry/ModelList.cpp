/*
 * Prints the registered models with their sizes, one line per distinct level for MD3 models and
 * one line for others, then the totals. With the argument "frames", levels that have more than one
 * frame also list their surfaces.
 */
#include <cstring>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/state/ModelSurfaces.h"

namespace {

void PrintLevel(const mdvModel_t* level, bool frames) {
  if (frames && level->numFrames > 1) {
    Log::Notice("\tnumSurfaces = %i", level->numSurfaces);
    Log::Notice("\tnumFrames = %i", level->numFrames);
    for (int s = 0; s < level->numSurfaces; s++) {
      const mdvSurface_t& surface = level->surfaces[s];
      Log::Notice("\t\tmesh = '%s'", surface.name);
      Log::Notice("\t\t\tnumVertexes = %i", surface.numVerts);
      Log::Notice("\t\t\tnumTriangles = %i", surface.numTriangles);
    }
  }
  Log::Notice("\t\tnumTags = %i", level->numTags);
  for (int t = 0; t < level->numTags; t++) Log::Notice("\t\t\ttagName = '%s'", level->tagNames[t]);
}

}  // namespace

void R_ListModels_f() {
  const bool frames = std::strcmp(Cmd_Argv(1), "frames") == 0;
  int total = 0;
  int lines = 0;
  // Handle 0 is skipped, being the value registration returns for failure.
  for (int h = 1; h < R_NumModels(); h++) {
    const model_t* model = R_GetModelByHandle(h);
    const int size = model->dataSize;
    const int megabytes = size / 1048576;
    // The remainder is below 1048576, so multiplying by 100 first stays within an int. 1572864
    // bytes leave 524288, giving 50 and the text "1.50".
    const int hundredths = size % 1048576 * 100 / 1048576;
    if (model->type == MODEL_MDV) {
      for (int slot = 0; slot < kMaxModelLods; slot++) {
        const mdvModel_t* level = model->mdv[slot];
        // Registration lets an empty slot share a neighbour's level; a pointer equal to the
        // previous slot's is such a repeat.
        if (level == nullptr || (slot > 0 && level == model->mdv[slot - 1])) continue;
        Log::Notice("%d.%02d MB '%s' LOD = %i", megabytes, hundredths, model->name, slot);
        lines++;
        PrintLevel(level, frames);
      }
    } else {
      Log::Notice("%d.%02d MB '%s'", megabytes, hundredths, model->name);
      lines++;
    }
    // The size covers all levels of the model, so it is added once, although each level line shows
    // it.
    total += size;
  }
  Log::Notice(" %d.%02d MB total model memory", total / 1048576, total % 1048576 * 100 / 1048576);
  Log::Notice(" %i total models", lines);
}
