// The large generated map in the materials the material system's benchmarks draw it with:
// rooms in four two-stage materials, patches in a fifth; the whole map ("maps/large.bsp") and a
// quarter of it ("maps/quarter.bsp") in one package.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/filesystem/tests/ZipWriter.h"

namespace Bench {

// Rooms in four two-stage materials, patches in a fifth.
inline std::string DrawnMapShaders() {
  std::string script;
  for (const char* name : {"wall0", "wall1", "wall2", "wall3", "curve"}) {
    script += std::string("textures/bench/") + name +
              " { {\nmap $whiteimage\nrgbGen vertex\n}\n{\nmap $lightmap\nblendfunc filter\n} }\n";
  }
  return script;
}

inline MapWriter::MapDescription DrawnMap(int roomsPerSide) {
  MapWriter::MapDescription map = LargeGridMap(false, roomsPerSide);
  for (std::size_t i = 0; i < map.rooms.size(); ++i) {
    map.rooms[i].shader = "textures/bench/wall" + std::to_string(i % 4);
  }
  for (MapWriter::Patch& patch : map.patches) patch.shader = "textures/bench/curve";
  return map;
}

inline std::map<std::string, std::vector<FsTest::ZipMember>> MaterialGridPak() {
  return {{"materialgrid",
           {{"scripts/bench.shader", DrawnMapShaders()},
            {"maps/large.bsp", MapWriter::WriteBsp(DrawnMap(kRoomsPerSide))},
            {"maps/quarter.bsp", MapWriter::WriteBsp(DrawnMap(kRoomsPerSide / 2))}}}};
}

}  // namespace Bench
