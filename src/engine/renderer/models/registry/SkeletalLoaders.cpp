#include "engine/renderer/models/registry/SkeletalLoaders.h"

#include "engine/core/Log.h"

bool R_LoadMD5(model_t*, std::span<const uint8_t>, const char* modName) {
  Log::Warn("R_LoadMD5: %s: MD5 meshes cannot be loaded yet", modName);
  return false;
}

bool R_LoadIQModel(model_t*, std::span<const uint8_t>, const char* modName) {
  Log::Warn("R_LoadIQModel: %s: IQM models cannot be loaded yet", modName);
  return false;
}
