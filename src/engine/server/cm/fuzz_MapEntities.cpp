// Loads a small valid map with arbitrary bytes as its ".ent" entity text, then reads the text as
// the sgame's entity-token call hands it out. The text must be kept whole, the worldspawn keys
// read without error, and the token stream end after at most one token per byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/Tokenizer.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/tests/SeedMaps.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& SmallMap() {
  static const std::string bsp = CmTest::WithoutLump(
      MapWriter::WriteBsp(
          MapWriter::ParseDescription("version 46\nwalls 8\nroom -64 -64 0 64 64 96 area 0\n")),
      Bsp::LUMP_LIGHTMAPS);
  return bsp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  SmallMap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An empty text means the map's own; the writer's map loads.
  CM::LoadMapFromBytes("fuzz", SmallMap(), text);
  if (!text.empty()) {
    Check(cm.numEntityChars == int(size));
    Check(std::memcmp(cm.entityString, text.data(), size) == 0 && cm.entityString[size] == '\0');
  }

  // The entity-token call: one word per call, line breaks allowed, until the text is used up.
  const char* cursor = cm.entityString;
  const std::size_t length = std::strlen(cm.entityString);
  for (std::size_t calls = 0;; ++calls) {
    Check(calls <= length + 1);
    const std::string token = COM_ParseWord(&cursor, true);
    Check(token.size() < std::size_t(kMaxTokenChars));
    if (cursor == nullptr && token.empty()) break;
    Check(cursor == nullptr || (cursor >= cm.entityString && cursor <= cm.entityString + length));
  }
  CM_ClearMap();
  return 0;
}
