// The loaders of skeletal models (MD5 meshes and IQM models), which the registry routes names to by
// the bytes of their files. The models' data lives here, outside the hunk, until the renderer
// shuts down. Main thread only.
#pragma once

#include <cstdint>
#include <span>

struct model_t;

// False after a warning; then the registry tries the name as MD3. An IQM model registers its
// animations under its own name.
bool R_LoadMD5(model_t* mod, std::span<const uint8_t> data, const char* modName);
bool R_LoadIQModel(model_t* mod, std::span<const uint8_t> data, const char* modName);

// Frees every skeletal model; after the animation table, whose IQM entries point into them.
void R_ShutdownSkeletalModels();
