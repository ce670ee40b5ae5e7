// Maps and helpers shared by the collision model's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/bsp/MapError.h"
#include "engine/core/System.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace CmTest {

constexpr float kInRoomA[3] = {-144, 96, 100};
constexpr float kInRoomB[3] = {128, 96, 100};
constexpr float kInRoomC[3] = {384, 0, 64};
constexpr float kInDoor[3] = {-8, 0, 48};
constexpr float kInWall[3] = {-8, 100, 48};

inline std::string BspBytes(const MapWriter::MapDescription& map) {
  return MapWriter::WriteBsp(map);
}

// Loads through the loader core; a refusal fails the test.
inline void Load(const std::string& bsp, const std::string& entity = "") {
  try {
    CM::LoadMapFromBytes("test", bsp, entity);
  } catch (const Bsp::MapError& error) {
    ADD_FAILURE() << "refused: " << error.what();
  }
}

// The reason the loader core refuses the map, or "" when it loads. cm is cleared either way.
inline std::string Refusal(std::string_view bsp, std::string_view entity = "") {
  std::string reason;
  try {
    CM::LoadMapFromBytes("test", bsp, entity);
  } catch (const Bsp::MapError& error) {
    reason = error.what();
  }
  CM_ClearMap();
  return reason;
}

using TestSupport::DropMessage;

inline std::int32_t GetInt(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; i--) value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  return static_cast<std::int32_t>(value);
}

inline void PutInt(std::string& bytes, std::size_t offset, std::int32_t value) {
  for (int i = 0; i < 4; i++)
    bytes[offset + i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

inline std::size_t LumpOffset(const std::string& bsp, int lump) {
  return static_cast<std::size_t>(GetInt(bsp, 8 + 8 * lump));
}
inline int LumpLength(const std::string& bsp, int lump) { return GetInt(bsp, 12 + 8 * lump); }
inline void SetLumpLength(std::string& bsp, int lump, int length) {
  PutInt(bsp, 12 + 8 * lump, length);
}
// The byte offset of a field of record index in a lump.
inline std::size_t FieldOffset(const std::string& bsp, int lump, int recordSize, int index,
                               int field) {
  return LumpOffset(bsp, lump) + static_cast<std::size_t>(index) * recordSize + field;
}

// Loads before each test and clears after it.
class LoadedMap : public ::testing::Test {
 protected:
  void TearDown() override { CM_ClearMap(); }
};

}  // namespace CmTest
