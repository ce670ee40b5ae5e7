// The seed writer of the map fuzz targets: writes the seed maps into the folder it is given.
#include "engine/core/tests/FuzzSupport.h"
#include "engine/server/cm/tests/SeedMaps.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  for (const auto& [name, bsp] : CmTest::SeedMaps()) FuzzSupport::WriteSeed(directory, name, bsp);
  return 0;
}
