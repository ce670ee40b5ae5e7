// The maps the map fuzz targets start from: small maps of the map writer in both versions, with
// patches, triangle soup, a door and with and without visibility. Their lightmaps, which no map
// reader of the server reads, are left out to keep every input small and fast to load.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "common/ipc/LittleEndian.h"
#include "engine/bsp/BspFormat.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace CmTest {

// The file without the bytes of one lump: its entry keeps its offset with length 0, and the lumps
// stored after it move down.
inline std::string WithoutLump(const std::string& bsp, int lump) {
  auto* header = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bsp.data()));
  const std::uint32_t offset = IPC::LoadLE32(header + 8 + 8 * lump);
  const std::uint32_t length = IPC::LoadLE32(header + 12 + 8 * lump);
  std::string out = bsp.substr(0, offset) + bsp.substr(offset + length);
  auto* entries = reinterpret_cast<std::uint8_t*>(out.data()) + 8;
  for (int i = 0; i < Bsp::kNumLumps; ++i) {
    const std::uint32_t start = IPC::LoadLE32(entries + 8 * i);
    if (i == lump) IPC::StoreLE32(entries + 8 * i + 4, 0);
    if (start > offset) IPC::StoreLE32(entries + 8 * i, start - length);
  }
  return out;
}

inline std::vector<std::pair<std::string, std::string>> SeedMaps() {
  std::vector<std::pair<std::string, MapWriter::MapDescription>> maps;
  MapWriter::MapDescription twoAreas = TwoAreaMap();
  twoAreas.worldspawn = {{"perPolyCollision", "1"}};
  maps.emplace_back("two_areas_46.bsp", twoAreas);
  twoAreas.version = Bsp::kVersionRV;
  twoAreas.visibility = false;
  maps.emplace_back("two_areas_47_no_vis.bsp", twoAreas);
  maps.emplace_back("one_room.bsp", MapWriter::ParseDescription(
                                        "version 46\nwalls 8\nroom -64 -64 0 64 64 96 area 0\n"));
  maps.emplace_back("door.bsp", MapWriter::ParseDescription("version 47\nwalls 16\n"
                                                            "room -272 -128 0 -16 128 128 area 0\n"
                                                            "door -16 -32 0 0 32 96\n"
                                                            "room 0 -128 0 256 128 128 area 1\n"));
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, map] : maps) {
    files.emplace_back(name, WithoutLump(MapWriter::WriteBsp(map), Bsp::LUMP_LIGHTMAPS));
  }
  return files;
}

}  // namespace CmTest
