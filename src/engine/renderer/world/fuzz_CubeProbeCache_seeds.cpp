// The seed corpus of fuzz_CubeProbeCache: the cache tests' index as written, and with the
// carriage returns of a file edited elsewhere.
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/world/tests/CubeProbeIndexFixture.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const std::string index = CubeProbeFixture::SampleIndex();
  FuzzSupport::WriteSeed(directory, "two_probes.cubemapGrid", index);
  FuzzSupport::WriteSeed(directory, "two_probes_crlf.cubemapGrid",
                         CubeProbeFixture::WithCarriageReturns(index));
  return 0;
}
