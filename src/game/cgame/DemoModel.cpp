#include "game/cgame/DemoModel.h"

#include <cstring>
#include <string>

#include "common/vm/EngineServices.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameSyscalls.h"

namespace DemoModel {
namespace {

namespace S = VM::Services;

// The render entity's fields (their offsets in its first 144 bytes).
constexpr std::size_t kModelAt = 8;
constexpr std::size_t kAxisAt = 24;
constexpr std::size_t kOriginAt = 64;
constexpr std::size_t kFrameAt = 76;
constexpr std::size_t kPreviousFrameAt = 92;
constexpr std::size_t kPreviousWeightAt = 96;
constexpr std::size_t kSkinAt = 104;
constexpr std::size_t kColorAt = 112;

// On room A's floor, ahead of the player start and to its left.
constexpr float kOrigin[3] = {-48, 32, 0};
constexpr int32_t kSwingMsec = 1000;

int32_t model = 0;
int32_t skin = 0;

template <typename T>
void Put(uint8_t* bytes, std::size_t at, const T& value) {
  std::memcpy(bytes + at, &value, sizeof(value));
}

}  // namespace

void LevelInit(bool demoMap) {
  model = skin = 0;
  if (!demoMap) return;
  auto [modelHandle] = VM::SendMsg<CGame::RegisterModelMsg>(std::string("models/demo/banner.md3"));
  model = modelHandle;
  auto [skinHandle] =
      VM::SendMsg<CGame::RegisterSkinMsg>(std::string("models/demo/banner_default.skin"));
  skin = skinHandle;
}

void AddToScene(int32_t serverTime) {
  if (model == 0) return;
  // Each second the pennant swings from the frame it was at to the other one.
  const int32_t swing = serverTime / kSwingMsec;
  const int32_t frame = (swing + 1) % 2;
  const float towards = float(serverTime % kSwingMsec) / float(kSwingMsec);
  static CGame::RefEntity entity;
  std::memset(&entity, 0, sizeof(entity));
  uint8_t* fields = entity.fields;
  Put(fields, kModelAt, model);
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Put(fields, kAxisAt, axis);
  Put(fields, kOriginAt, kOrigin);
  Put(fields, kFrameAt, frame);
  Put(fields, kPreviousFrameAt, 1 - frame);
  Put(fields, kPreviousWeightAt, 1.0f - towards);
  Put(fields, kSkinAt, skin);
  const uint8_t white[4] = {255, 255, 255, 255};
  Put(fields, kColorAt, white);
  S::QueueBufferedCall<CGame::AddRefEntityToSceneMsg>(entity);
}

}  // namespace DemoModel
