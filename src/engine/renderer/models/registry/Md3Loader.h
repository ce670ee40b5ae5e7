// Loading one level of detail of an MD3 model into the model's MDV records and the static buffers
// the GPU path draws. Main thread only.
#pragma once

#include <cstdint>
#include <span>

struct model_t;

// Fills level slot lod and makes the model MODEL_MDV; false, with a warning naming modName, for a
// file it refuses. A file of the wrong version leaves the model untouched; a refused one leaves the
// slot empty. Surfaces of more than 10000 vertexes or 20000 triangles drop the game.
bool R_LoadMD3(model_t* mod, int lod, std::span<const uint8_t> data, const char* modName);
