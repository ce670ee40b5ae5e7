// The loaders of skeletal models (MD5 meshes and IQM models), which the registry routes names to by
// the bytes of their files.
#pragma once

#include <cstdint>
#include <span>

struct model_t;

// FIXME: skeletal models are not loaded yet; both refuse every file with a warning, so that the
// registry goes on to try the name as MD3.
bool R_LoadMD5(model_t* mod, std::span<const uint8_t> data, const char* modName);
bool R_LoadIQModel(model_t* mod, std::span<const uint8_t> data, const char* modName);
