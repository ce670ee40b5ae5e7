// The loading entry points: reading the map through the filesystem, and turning a refused map into
// a drop that leaves nothing loaded.
#include <string>
#include <system_error>

#include "engine/bsp/MapError.h"
#include "engine/core/System.h"
#include "engine/filesystem/FSError.h"
#include "engine/filesystem/PakPath.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/MapLoader.h"

void CM_LoadMap(const std::string& mapName) {
  CM::cmLog.Debug("CM_LoadMap(%s)", mapName);

  const std::string path = "maps/" + mapName + ".bsp";
  std::error_code err;
  const std::string bsp = FS::PakPath::ReadFile(path, err);
  if (err) Sys::Drop("Could not load %s: %s (code: %d)", path, err.message(), err.value());

  // A missing entity file reads as empty: the map's own entity text is used.
  const std::string entity = FS::PakPath::ReadFile("maps/" + mapName + ".ent", err);
  if (err && err != FS::filesystem_error::no_such_file) {
    Sys::Drop("Could not read file 'maps/%s.ent': %s", mapName, err.message());
  }

  CM_LoadMapFromBuffer(mapName, bsp, entity);
}

void CM_LoadMapFromBuffer(const std::string& mapName, std::string_view bsp,
                          std::string_view entityText) {
  try {
    CM::LoadMapFromBytes(mapName, bsp, entityText);
    CM::loadedMapName = mapName;
  } catch (const Bsp::MapError& error) {
    CM_ClearMap();
    Sys::Drop(error.what());
  }
}
