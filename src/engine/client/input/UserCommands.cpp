#include "engine/client/input/UserCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Format.h"

namespace {

// Buttons by the number the cgame module knows them by.
enum Button : int {
  BUTTON_LEFT = 0,
  BUTTON_RIGHT = 1,
  BUTTON_FORWARD = 2,
  BUTTON_BACK = 3,
  BUTTON_LOOKUP = 4,
  BUTTON_LOOKDOWN = 5,
  BUTTON_MOVELEFT = 6,
  BUTTON_MOVERIGHT = 7,
  BUTTON_STRAFE = 8,
  BUTTON_SPEED = 9,
  BUTTON_MOVEUP = 10,
  BUTTON_MOVEDOWN = 11,
  BUTTON_MLOOK = 12,
  BUTTON_COUNT
};

struct ButtonName {
  const char* name;
  Button button;
};

constexpr ButtonName kButtons[] = {
    {"moveup", BUTTON_MOVEUP},     {"movedown", BUTTON_MOVEDOWN},   {"left", BUTTON_LEFT},
    {"right", BUTTON_RIGHT},       {"forward", BUTTON_FORWARD},     {"back", BUTTON_BACK},
    {"lookup", BUTTON_LOOKUP},     {"lookdown", BUTTON_LOOKDOWN},   {"strafe", BUTTON_STRAFE},
    {"moveleft", BUTTON_MOVELEFT}, {"moveright", BUTTON_MOVERIGHT}, {"speed", BUTTON_SPEED},
    {"mlook", BUTTON_MLOOK},
};
static_assert(std::size(kButtons) == BUTTON_COUNT, "every button has its commands");

bool held[BUTTON_COUNT];

constexpr int kFullMove = 127;
constexpr int kPitchDeltaOffset = 88;  // of the player state: its pitch delta angle

// A press of each button of the pair, as the movement on one axis.
int8_t Movement(Button positive, Button negative) {
  return int8_t((held[positive] ? kFullMove : 0) - (held[negative] ? kFullMove : 0));
}

// 65536 units a turn.
int32_t AngleToShort(float degrees) { return int32_t(degrees * 65536.0f / 360.0f) & 0xFFFF; }

// "+name" and "-name" share one handler, which finds its button by the command's name.
void SetButton_f() {
  const char* command = Cmd_Argv(0);
  for (const ButtonName& entry : kButtons) {
    if (std::strcmp(command + 1, entry.name) == 0) held[entry.button] = command[0] == '+';
  }
}

}  // namespace

void IN_AddButtonCommands() {
  for (const ButtonName& entry : kButtons) {
    Cmd_AddCommand(Str::Format("+%s", entry.name).c_str(), SetButton_f);
    Cmd_AddCommand(Str::Format("-%s", entry.name).c_str(), SetButton_f);
  }
}

void IN_ClearButtons() { std::memset(held, 0, sizeof(held)); }

void CL_BuildUserCommand() {
  ++cl.cmdNumber;
  usercmd_t& cmd = cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber)];
  cmd = {};
  cmd.serverTime = cl.serverTime;
  for (int i = 0; i < 3; ++i) cmd.angles[i] = AngleToShort(cl.viewangles[i]);
  cmd.forwardmove = Movement(BUTTON_FORWARD, BUTTON_BACK);
  cmd.rightmove = Movement(BUTTON_MOVERIGHT, BUTTON_MOVELEFT);
  cmd.upmove = Movement(BUTTON_MOVEUP, BUTTON_MOVEDOWN);
  // The cgame module's two bytes: the gamelogic's, carried as they are.
  static_assert(offsetof(usercmd_t, aux1) == 20 && offsetof(usercmd_t, aux2) == 21);
  cmd.aux1 = uint8_t(cl.cgameUserCmdValue);
  cmd.aux2 = uint8_t(cl.cgameFlags);
}

void CL_CenterView_f() {
  int32_t pitchDelta;
  std::memcpy(&pitchDelta, cl.snap.ps.bytes + kPitchDeltaOffset, sizeof(pitchDelta));
  cl.viewangles[0] = -float(pitchDelta) * 360.0f / 65536.0f;
}
