/*
 * Polls one joystick or game controller and turns differences from the previous poll into key
 * events, and stick positions into axis events. IN_InitJoystick opens the device and IN_JoyMove
 * then takes one of two paths: the controller path when SDL has a mapping for the device,
 * otherwise the raw joystick path. Both compare against the shared state, which CloseDevices
 * resets whenever the device is closed or reopened. Since a single path runs for an open device,
 * the two can use the same button and axis fields for different things.
 */
#include "engine/client/input/Joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/client/input/InputEvents.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/EventQueue.h"
#include "engine/core/Events.h"
#include "engine/core/Log.h"

namespace {

using namespace Keyboard;

constexpr int kMaxButtons = 32;
// The digital mask needs two bits for an axis, so 16 axes exactly fill its 32 bits; more would
// shift out of range.
constexpr int kMaxAxes = 16;
constexpr int kMaxHats = 4;
// Two directions for each of the first 8 axes. Later axes still set bits in the mask but have no
// keys.
constexpr int kDigitalAxisKeys = 16;
constexpr int kControllerButtons = 17;
// SDL axes run from -32768 to 32767, so dividing by this gives about -1 to 1.
constexpr float kAxisScale = 32767.0f;

// Keys of each hat's up, right, down and left.
constexpr int kHatKeys[kMaxHats][4] = {
    {K_JOY29, K_JOY29 + 1, K_JOY29 + 2, K_JOY29 + 3},
    {K_JOY25, K_JOY25 + 1, K_JOY25 + 2, K_JOY25 + 3},
    {K_JOY21, K_JOY21 + 1, K_JOY21 + 2, K_JOY21 + 3},
    {K_JOY17, K_JOY17 + 1, K_JOY17 + 2, K_JOY17 + 3},
};
// In the same order as the columns of kHatKeys; PollHats uses one index for both.
constexpr uint8_t kHatDirections[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

// Bit 2i is the negative, bit 2i + 1 the positive direction of axis i.
constexpr int kDigitalAxisKeyNums[kDigitalAxisKeys] = {
    K_LEFTARROW, K_RIGHTARROW, K_UPARROW,    K_DOWNARROW,  K_JOY16,     K_JOY16 + 1,
    K_JOY16 + 2, K_JOY16 + 3,  K_JOY16 + 4,  K_JOY16 + 5,  K_JOY16 + 6, K_JOY16 + 7,
    K_JOY16 + 8, K_JOY16 + 9,  K_JOY16 + 10, K_JOY16 + 11,
};

// Controller sticks: the controller axis, the joystick axis it feeds and its scale.
struct StickAxis {
  SDL_GameControllerAxis axis;
  int joystickAxis;
  // The size of a full deflection in the posted value; a negative scale reverses the direction.
  // SDL reports stick up as negative, so the left stick's -127 makes up positive.
  float scale;
};
constexpr StickAxis kSticks[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, 0, 127.0f},
    {SDL_CONTROLLER_AXIS_LEFTY, 1, -127.0f},
    {SDL_CONTROLLER_AXIS_RIGHTX, 4, -127.0f},
    {SDL_CONTROLLER_AXIS_RIGHTY, 5, 127.0f},
};
// A trigger is analog in SDL but acts as a key here, pressed beyond a dead zone.
struct TriggerAxis {
  SDL_GameControllerAxis axis;
  int keynum;
};
constexpr TriggerAxis kTriggers[] = {
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, K_CONTROLLER_LT},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, K_CONTROLLER_RT},
};

// Joystick axes an analog event may name: those the user command reads.
constexpr int kAnalogAxes = 6;

// What the last poll saw. Buttons are stored as 0 or 1. For a controller axisMask holds the
// pressed triggers, for a joystick the digital axis directions; axes is used only in analog mode.
struct JoystickState {
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
  uint8_t buttons[kMaxButtons] = {};
  int axes[kMaxAxes] = {};
  uint8_t hats[kMaxHats] = {};
  uint32_t axisMask = 0;
};
JoystickState state;

float CvarValue(const char* name) { return Cvar_VariableValue(name); }
bool CvarSet(const char* name) { return CvarValue(name) != 0.0f; }

void PostAxis(int axis, int value) {
  Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(axis, value));
}

// Clearing the state drops both pointers as well, so a repeated call closes nothing twice, and the
// next device starts with nothing held.
void CloseDevices() {
  if (state.controller != nullptr) SDL_GameControllerClose(state.controller);
  if (state.joystick != nullptr) SDL_JoystickClose(state.joystick);
  state = {};
}

void PollController() {
  SDL_GameControllerUpdate();
  bool debug = CvarSet("in_gameControllerDebug");
  for (int i = 0; i < kControllerButtons; ++i) {
    // Reduced to 0 or 1 so that it compares directly with the stored state.
    uint8_t pressed =
        SDL_GameControllerGetButton(state.controller, SDL_GameControllerButton(i)) != 0;
    if (pressed == state.buttons[i]) continue;
    IN_PostKeyNum(K_CONTROLLER_A + i, pressed != 0);
    if (debug) {
      const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(i));
      Log::Notice("GameController button %s = %s", name != nullptr ? name : "",
                  pressed ? "Pressed" : "Released");
    }
    state.buttons[i] = pressed;
  }
  float threshold = CvarValue("in_joystickThreshold");
  for (const StickAxis& stick : kSticks) {
    float v = float(SDL_GameControllerGetAxis(state.controller, stick.axis)) / kAxisScale;
    // Sticks are posted on every poll, changed or not, and 0 is sent inside the threshold so that
    // a released stick stops. With 0.15, a raw value of 4000 (0.12) gives 0, while 16384 (0.50) on
    // the left stick's vertical axis gives -63, the fraction being cut off.
    if (std::fabs(v) < threshold) {
      PostAxis(stick.joystickAxis, 0);
      continue;
    }
    if (debug) Log::Notice("GameController axis %i = %f", int(stick.axis), v);
    PostAxis(stick.joystickAxis, int(stick.scale * v));
  }
  float deadzone = CvarValue("in_gameControllerTriggerDeadzone");
  uint32_t mask = 0;
  for (const TriggerAxis& trigger : kTriggers) {
    uint32_t bit = 1u << trigger.axis;
    float v = float(SDL_GameControllerGetAxis(state.controller, trigger.axis)) / kAxisScale;
    bool pressed = v > deadzone;
    // Recorded before the unchanged test below, or a trigger that stays held would drop out of the
    // mask and be posted as pressed again two polls later.
    if (pressed) mask |= bit;
    if (pressed == ((state.axisMask & bit) != 0)) continue;
    IN_PostKeyNum(trigger.keynum, pressed);
    if (debug) {
      const char* name = SDL_GameControllerGetStringForAxis(trigger.axis);
      Log::Notice("GameController axis = %s to key = Q:0x%02x(%s), value = %f",
                  name != nullptr ? name : "", trigger.keynum,
                  KeyToString(KeyFromNum(trigger.keynum)), v);
    }
  }
  state.axisMask = mask;
}

// SDL returns the ball movement since the last call, so nothing is kept in the state. The movement
// of all balls is added up and sent as relative mouse motion; sums of 2 or more in either
// direction are doubled, so 1 stays 1, 3 becomes 6 and -2 becomes -4.
void PollBalls(SDL_Joystick* joystick) {
  int total[2] = {0, 0};
  for (int ball = 0; ball < SDL_JoystickNumBalls(joystick); ++ball) {
    int dx = 0, dy = 0;
    SDL_JoystickGetBall(joystick, ball, &dx, &dy);
    total[0] += dx;
    total[1] += dy;
  }
  if (total[0] == 0 && total[1] == 0) return;
  for (int& c : total) {
    if (std::abs(c) >= 2) c *= 2;
  }
  Com_QueueEvent(std::make_unique<Sys::MouseEvent>(total[0], total[1]));
}

void PollHats(SDL_Joystick* joystick) {
  int count = std::min(SDL_JoystickNumHats(joystick), kMaxHats);
  // Hats the device lacks stay 0, as in the state, so the comparison can cover the whole array.
  uint8_t hats[kMaxHats] = {};
  for (int i = 0; i < count; ++i) hats[i] = SDL_JoystickGetHat(joystick, i);
  if (std::memcmp(hats, state.hats, sizeof(hats)) == 0) return;
  for (int i = 0; i < count; ++i) {
    if (hats[i] == state.hats[i]) continue;
    // All old directions go up before the new ones go down. Moving the first hat from up to
    // up-right releases K_JOY29, then presses K_JOY29 and K_JOY29 + 1, so a direction that stays
    // held is released and pressed again.
    for (int d = 0; d < 4; ++d) {
      if (state.hats[i] & kHatDirections[d]) IN_PostKeyNum(kHatKeys[i][d], false);
    }
    for (int d = 0; d < 4; ++d) {
      if (hats[i] & kHatDirections[d]) IN_PostKeyNum(kHatKeys[i][d], true);
    }
  }
  std::memcpy(state.hats, hats, sizeof(hats));
}

void PollAxes(SDL_Joystick* joystick) {
  int count = std::min(SDL_JoystickNumAxes(joystick), kMaxAxes);
  float threshold = CvarValue("in_joystickThreshold");
  // Analog mode posts SDL's unscaled value for the first six axes, with 0 inside the threshold,
  // and only on a change. It returns before the digital part, so an axis never acts as both a
  // value and keys.
  if (CvarSet("in_joystickUseAnalog")) {
    for (int i = 0; i < std::min(count, kAnalogAxes); ++i) {
      int raw = SDL_JoystickGetAxis(joystick, i);
      if (std::fabs(float(raw) / kAxisScale) < threshold) raw = 0;
      if (raw == state.axes[i]) continue;
      PostAxis(i, raw);
      state.axes[i] = raw;
    }
    return;
  }
  uint32_t mask = 0;
  for (int i = 0; i < count; ++i) {
    float v = float(SDL_JoystickGetAxis(joystick, i)) / kAxisScale;
    // Each axis sets at most one of its two bits, and none while centred. Axis 1 at -0.5 sets bit
    // 2, which is K_UPARROW; back at the centre the bit clears and the loop below posts the
    // release.
    if (v < -threshold) mask |= 1u << (2 * i);
    if (v > threshold) mask |= 1u << (2 * i + 1);
  }
  for (int bit = 0; bit < kDigitalAxisKeys; ++bit) {
    bool now = (mask & (1u << bit)) != 0;
    bool before = (state.axisMask & (1u << bit)) != 0;
    if (now != before) IN_PostKeyNum(kDigitalAxisKeyNums[bit], now);
  }
  state.axisMask = mask;
}

void PollJoystick() {
  // The SDL getters used below return what the last update stored, so this comes first.
  SDL_JoystickUpdate();
  SDL_Joystick* joystick = state.joystick;
  PollBalls(joystick);
  int count = std::min(SDL_JoystickNumButtons(joystick), kMaxButtons);
  for (int i = 0; i < count; ++i) {
    uint8_t pressed = SDL_JoystickGetButton(joystick, i) != 0;
    if (pressed == state.buttons[i]) continue;
    IN_PostKeyNum(K_JOY1 + i, pressed != 0);
    state.buttons[i] = pressed;
  }
  PollHats(joystick);
  PollAxes(joystick);
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

void IN_InitJoystick() {
  // Comes before the cvar test, so running this again with "in_joystick" off closes the device.
  CloseDevices();
  if (Cvar_VariableValue("in_joystick") == 0.0f) {
    Log::Debug("Joystick is not active.");
    Log::Debug("Gamepad is not active.");
    return;
  }
  // The subsystem survives IN_Restart, so it is started only when it is not yet running.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) {
    Log::Debug("Calling SDL_Init(SDL_INIT_JOYSTICK)...");
    if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
      Log::Warn("SDL_Init(SDL_INIT_JOYSTICK) failed: %s", SDL_GetError());
      Log::Debug("------------------------------------");
      return;
    }
    Log::Debug("SDL_Init(SDL_INIT_JOYSTICK) passed.");
  }
  int total = SDL_NumJoysticks();
  Log::Debug("%d possible joysticks", total);
  for (int i = 0; i < total; ++i) {
    const char* name = SDL_JoystickNameForIndex(i);
    Log::Debug("[%d] %s", i, name != nullptr ? name : "<no name found>");
  }
  cvar_t* number = Cvar_Get("in_joystickNo", "0", 0);
  // With two devices a number of 3 falls back to 0. With no device even 0 is out of range; the
  // open below then fails and the function returns.
  if (number->integer < 0 || number->integer >= total) Cvar_Set("in_joystickNo", "0");
  Cvar_Get("in_joystickUseAnalog", "0", 0);
  int index = number->integer;
  state.joystick = SDL_JoystickOpen(index);
  if (state.joystick == nullptr) {
    Log::Debug("No joystick opened: %s.", SDL_GetError());
    return;
  }
  // The controller is opened in addition to the joystick. If that fails its pointer stays null and
  // IN_JoyMove polls the device as a plain joystick.
  if (SDL_IsGameController(index)) {
    state.controller = SDL_GameControllerOpen(index);
    if (state.controller != nullptr) Cvar::SetValueForce("in_gameControllerAvailable", "1");
  }
  Log::Debug("Joystick %d opened", index);
  const char* name = SDL_JoystickName(state.joystick);
  Log::Debug("Name:    %s", name != nullptr ? name : "");
  Log::Debug("Axes:    %d", SDL_JoystickNumAxes(state.joystick));
  Log::Debug("Hats:    %d", SDL_JoystickNumHats(state.joystick));
  Log::Debug("Buttons: %d", SDL_JoystickNumButtons(state.joystick));
  Log::Debug("Balls: %d", SDL_JoystickNumBalls(state.joystick));
  Log::Debug("Use Analog: %s", YesNo(Cvar_VariableValue("in_joystickUseAnalog") != 0.0f));
  Log::Debug("Use SDL2 GameController mappings: %s", YesNo(state.controller != nullptr));
}

void IN_ShutdownJoystick(bool quitSubsystem) {
  // The devices are closed while their subsystem still runs.
  CloseDevices();
  if (quitSubsystem && SDL_WasInit(SDL_INIT_JOYSTICK) != 0) {
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
  }
}

void IN_JoyMove() {
  // The controller is tested first because its joystick is open too; polling both would report the
  // same press under two keys.
  if (state.controller != nullptr) {
    PollController();
  } else if (state.joystick != nullptr) {
    PollJoystick();
  }
}
