/*
 * Turns one frame of held buttons, mouse motion and joystick axes into a numbered usercmd_t in the
 * client's command ring. CL_BuildUserCommand drives it: key turning changes cl.viewangles first,
 * then the button bits, key movement, double tap, mouse and joystick steps fill the command, and
 * last the angles are limited and packed into 16 bits. Mouse and joystick add to the movement the
 * keys left in the command, so KeyMove has to run before them. The cvar pointers start out null,
 * so CL_BindUserCommandCvars must have run before the first command is built.
 */
#include "engine/client/input/UserCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/client/input/Buttons.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace {

constexpr unsigned kMaxFrameMsec = 200;
constexpr int kPitchDeltaOffset = 88;  // of the player state: its pitch delta angle
constexpr float kMaxPitchChange = 90.0f;

// Bits of byte 22 the client sets itself.
constexpr uint8_t kButtonTalk = 0x02;
constexpr uint8_t kButtonWalking = 0x10;
constexpr uint8_t kButtonAnyKey = 0x80;

// The buttons of double-tap directions 1..5.
constexpr Button kDoubleTapButtons[kDoubleTapDirections] = {
    BUTTON_MOVELEFT, BUTTON_MOVERIGHT, BUTTON_FORWARD, BUTTON_BACK, BUTTON_MOVEUP};

struct UserCommandCvars {
  cvar_t *yawSpeed, *pitchSpeed, *angleSpeedKey, *run, *sensitivity, *mouseAccel, *freeLook,
      *controllerAvailable, *mouseAccelStyle, *mouseAccelOffset, *showMouseRate, *doubleTapDelay,
      *mPitch, *mYaw, *mForward, *mSide, *mFilter, *jPitch, *jYaw, *jForward, *jSide, *jUp,
      *jPitchAxis, *jYawAxis, *jForwardAxis, *jSideAxis, *jUpAxis;
};
UserCommandCvars cv{};

int32_t lastCommandFrameTime = 0;

struct Movement {
  float forward = 0, right = 0, up = 0;
};

// Limits before the cast, because converting a float outside the int8_t range is undefined: 200
// gives 127, and -12.7 is cut to -12.
int8_t Clamp(float value) { return int8_t(std::clamp(std::trunc(value), -128.0f, 127.0f)); }

float KS(Button button) { return CL_KeyState(buttons[button]); }

float AngleSpeed() {
  // Milliseconds to seconds, as the speed cvars are multiplied by it as degrees a second: a 16 ms
  // frame gives 0.016.
  float t = float(cls.frametime) * 0.001f;
  if (buttons[BUTTON_SPEED].active) t *= cv.angleSpeedKey->value;
  return t;
}

void KeyTurning() {
  float t = AngleSpeed();
  // With strafe held the left and right keys do not turn; KeyMove uses them as side movement
  // instead.
  if (!buttons[BUTTON_STRAFE].active) {
    cl.viewangles[YAW] -= t * cv.yawSpeed->value * KS(BUTTON_RIGHT);
    cl.viewangles[YAW] += t * cv.yawSpeed->value * KS(BUTTON_LEFT);
  }
  cl.viewangles[PITCH] -= t * cv.pitchSpeed->value * KS(BUTTON_LOOKUP);
  cl.viewangles[PITCH] += t * cv.pitchSpeed->value * KS(BUTTON_LOOKDOWN);
}

// Bytes 22 and 23: bit k is cgame button k.
void SetButtonBit(usercmd_t& cmd, int k) {
  // Button 9, for example, goes to aux4 as 1 << 1 = 0x02.
  uint8_t& byte = k < 8 ? cmd.aux3 : cmd.aux4;
  byte |= uint8_t(1u << (k % 8));
}

void ButtonBits(usercmd_t& cmd) {
  for (int k = 0; k < kCGameButtons; ++k) {
    kbutton_t& button = buttons[BUTTON_BUILTIN_COUNT + k];
    // wasPressed catches a tap that went down and up again between two commands. It is cleared
    // once read, so the tap is sent in one command and not repeated.
    if (button.active || button.wasPressed) SetButtonBit(cmd, k);
    button.wasPressed = false;
  }
  if (cls.keyCatchers & (KEYCATCH_CONSOLE | KEYCATCH_UI)) {
    cmd.aux3 |= kButtonTalk;
  } else if (keysDownCount > 0) {
    cmd.aux3 |= kButtonAnyKey;
  }
  for (Button b : kDoubleTapButtons) buttons[b].wasPressed = false;
}

// The running value is cut towards zero after each term.
void KeyMove(usercmd_t& cmd, float movespeed) {
  float side = 0;
  if (buttons[BUTTON_STRAFE].active) {
    // Cutting after each term changes results: at movespeed 127 with states 0.5 right and 0.3
    // left, 63.5 becomes 63 and 63 - 38.1 becomes 24, where a single cut at the end would give 25.
    side = std::trunc(side + movespeed * KS(BUTTON_RIGHT));
    side = std::trunc(side - movespeed * KS(BUTTON_LEFT));
  }
  side = std::trunc(side + movespeed * KS(BUTTON_MOVERIGHT));
  side = std::trunc(side - movespeed * KS(BUTTON_MOVELEFT));
  float up = std::trunc(movespeed * KS(BUTTON_MOVEUP));
  up = std::trunc(up - movespeed * KS(BUTTON_MOVEDOWN));
  float forward = std::trunc(movespeed * KS(BUTTON_FORWARD));
  forward = std::trunc(forward - movespeed * KS(BUTTON_BACK));
  cmd.rightmove = Clamp(side);
  cmd.upmove = Clamp(up);
  cmd.forwardmove = Clamp(forward);
}

// Returns 0 or the direction 1..5 whose key went down, up and down again within the delay. With a
// delay of 266 ms, a press at 1000, a release at 1080 and a press at 1150 are detected, as 150 and
// 70 are both below 266. The times live in cl.doubleTapState between frames.
int DoubleTap() {
  DoubleTapState& dt = cl.doubleTapState;
  const int32_t delay = cv.doubleTapDelay->integer + cls.frametime;
  const int32_t now = com_frameTime;
  // For one delay after a detection nothing is tracked, so a third quick press does not count as
  // another double tap.
  if (dt.lastDoubleTapTime != 0 && now - dt.lastDoubleTapTime <= delay) return 0;
  int latest = -1;
  int32_t latestTime = 0;
  for (int i = 0; i < kDoubleTapDirections; ++i) {
    int32_t t = std::max(dt.pressedTime[i], dt.releasedTime[i]);
    if (t != 0 && (latest < 0 || t > latestTime)) {
      latest = i;
      latestTime = t;
    }
  }
  // The direction touched last keeps its times and the others start over, so left, forward, left
  // is no double tap.
  if (latest >= 0) {
    for (int i = 0; i < kDoubleTapDirections; ++i) {
      if (i != latest) dt.pressedTime[i] = dt.releasedTime[i] = 0;
    }
  }
  int detected = 0;
  for (int i = 0; i < kDoubleTapDirections; ++i) {
    int32_t& p = dt.pressedTime[i];
    int32_t& r = dt.releasedTime[i];
    if (buttons[kDoubleTapButtons[i]].active) {
      if (p == 0) {
        p = now;
      } else if (r != 0 && now - p < delay && now - r < delay) {
        p = r = 0;
        dt.lastDoubleTapTime = now;
        detected = i + 1;
      }
    } else if (p != 0 && r == 0) {
      // A key held for the whole delay or longer was no tap, and its press is forgotten on
      // release.
      if (now - p < delay) {
        r = now;
      } else {
        p = r = 0;
      }
    } else if (r != 0) {
      if (!(now - p < delay)) p = r = 0;
    }
  }
  return detected;
}

void MouseMove(usercmd_t& cmd) {
  float mx, my;
  if (cv.mFilter->integer != 0) {
    // The filter averages this frame's motion with the last frame's: 10 and 6 give 8.
    mx = float(clientMouseDeltas[0][0] + clientMouseDeltas[1][0]) * 0.5f;
    my = float(clientMouseDeltas[0][1] + clientMouseDeltas[1][1]) * 0.5f;
  } else {
    mx = float(clientMouseDeltas[clientMouseIndex][0]);
    my = float(clientMouseDeltas[clientMouseIndex][1]);
  }
  // The two slots alternate: the one just read stays as the last frame's motion for the filter,
  // and the other is emptied to gather new motion. This comes before the return below so that a
  // still mouse also moves the slots on.
  clientMouseIndex ^= 1;
  clientMouseDeltas[clientMouseIndex][0] = clientMouseDeltas[clientMouseIndex][1] = 0;
  if (mx == 0.0f && my == 0.0f) return;

  const float sensitivity = cv.sensitivity->value;
  // At least 1, since two commands in the same millisecond would otherwise divide the rate by
  // zero.
  const float msec = float(std::max(frameMsec, 1u));
  if (cv.mouseAccel->value != 0.0f) {
    if (cv.mouseAccelStyle->integer == 0) {
      float rate = std::sqrt(mx * mx + my * my) / msec;
      float accelSensitivity = sensitivity + rate * cv.mouseAccel->value;
      mx *= accelSensitivity;
      my *= accelSensitivity;
      if (cv.showMouseRate->integer != 0) {
        Log::Notice("rate: %f, accelSensitivity: %f", rate, accelSensitivity);
      }
    } else {
      float offset = cv.mouseAccelOffset->value;
      float rateX = std::fabs(mx) / msec;
      float rateY = std::fabs(my) / msec;
      // At a rate equal to the offset the power is 1. With offset 5, acceleration 2 and 100 counts
      // in 10 ms the rate is 10, the power 4, and 5 * 4 = 20 counts are added; copysign keeps the
      // direction that fabs removed.
      float powX = std::pow(rateX / offset, cv.mouseAccel->value);
      float powY = std::pow(rateY / offset, cv.mouseAccel->value);
      mx = (mx + std::copysign(offset * powX, mx)) * sensitivity;
      my = (my + std::copysign(offset * powY, my)) * sensitivity;
      if (cv.showMouseRate->integer != 0) {
        Log::Notice("ratex: %f, ratey: %f, powx: %f, powy: %f", rateX, rateY, powX, powY);
      }
    }
  }
  mx *= sensitivity * cl.cgameMouseScale;
  my *= sensitivity * cl.cgameMouseScale;

  if (buttons[BUTTON_STRAFE].active) {
    cmd.rightmove = Clamp(std::trunc(float(cmd.rightmove) + mx * cv.mSide->value));
    cmd.forwardmove = Clamp(std::trunc(float(cmd.forwardmove) - my * cv.mForward->value));
    return;
  }
  cl.viewangles[YAW] -= mx * cv.mYaw->value;
  if (buttons[BUTTON_MLOOK].active || cv.freeLook->integer != 0) {
    cl.viewangles[PITCH] += my * cv.mPitch->value;
  } else {
    cmd.forwardmove = Clamp(std::trunc(float(cmd.forwardmove) - my * cv.mForward->value));
  }
}

// An axis cvar outside 0..5 names no axis: it contributes nothing.
float Axis(const cvar_t* axisCvar) {
  int axis = axisCvar->integer;
  if (axis < 0 || axis >= kJoystickAxes) return 0.0f;
  return float(clientJoystickAxes[axis]);
}

int8_t AddClamped(int8_t current, float amount) {
  return Clamp(float(current) + std::trunc(amount));
}

// One axis turns the view and the other moves; the button held swaps their jobs.
void TurnAndMove(float turn, float move, bool swapped, float t, float& angle, int8_t& movement) {
  if (swapped) std::swap(turn, move);
  // Turning is scaled by the frame time because it adds up in the angle; movement is not, because
  // it is a speed set anew in each command.
  angle += turn * t;
  movement = AddClamped(movement, move);
}

void JoystickMove(usercmd_t& cmd) {
  const float t = AngleSpeed();
  if (cv.controllerAvailable->integer != 0) {
    // The controller uses fixed axis numbers and ignores the axis cvars. An axis at 127 turns at
    // the full speed of the cvar.
    cl.viewangles[PITCH] += float(clientJoystickAxes[5]) * cv.pitchSpeed->value / 127.0f * t;
    cl.viewangles[YAW] += float(clientJoystickAxes[4]) * cv.yawSpeed->value / 127.0f * t;
    cmd.rightmove = AddClamped(cmd.rightmove, float(clientJoystickAxes[0]));
    cmd.forwardmove = AddClamped(cmd.forwardmove, float(clientJoystickAxes[1]));
    cmd.upmove = AddClamped(cmd.upmove, float(clientJoystickAxes[2]));
    return;
  }
  TurnAndMove(Axis(cv.jYawAxis) * cv.jYaw->value, Axis(cv.jSideAxis) * cv.jSide->value,
              buttons[BUTTON_STRAFE].active, t, cl.viewangles[YAW], cmd.rightmove);
  TurnAndMove(Axis(cv.jPitchAxis) * cv.jPitch->value, Axis(cv.jForwardAxis) * cv.jForward->value,
              buttons[BUTTON_MLOOK].active, t, cl.viewangles[PITCH], cmd.forwardmove);
  cmd.upmove = AddClamped(cmd.upmove, Axis(cv.jUpAxis) * cv.jUp->value);
}

// 65536 units a turn.
int32_t AngleToShort(float degrees) {
  // 90 degrees give 16384, and -90 give 49152, because the mask wraps negative angles into
  // 0..65535.
  return int32_t(std::trunc(degrees * 65536.0f / 360.0f)) & 0xFFFF;
}

}  // namespace

void CL_BindUserCommandCvars() {
  auto find = [](const char* name) {
    cvar_t* cvar = Cvar_FindVar(name);
    if (cvar == nullptr) Sys::Error("CL_BindUserCommandCvars: %s is not registered", name);
    return cvar;
  };
  // The values are matched to the members by position, so this order must stay the order of
  // UserCommandCvars.
  cv = {find("cl_yawspeed"),
        find("cl_pitchspeed"),
        find("cl_anglespeedkey"),
        find("cl_run"),
        find("sensitivity"),
        find("cl_mouseAccel"),
        find("cl_freelook"),
        find("in_gameControllerAvailable"),
        find("cl_mouseAccelStyle"),
        find("cl_mouseAccelOffset"),
        find("cl_showmouserate"),
        find("cl_doubletapdelay"),
        find("m_pitch"),
        find("m_yaw"),
        find("m_forward"),
        find("m_side"),
        find("m_filter"),
        find("j_pitch"),
        find("j_yaw"),
        find("j_forward"),
        find("j_side"),
        find("j_up"),
        find("j_pitch_axis"),
        find("j_yaw_axis"),
        find("j_forward_axis"),
        find("j_side_axis"),
        find("j_up_axis")};
}

void CL_BuildUserCommand() {
  // The unsigned cast makes a clock that went backwards a huge number, which the limit then cuts
  // to 200 like a long stall.
  frameMsec = std::min(unsigned(com_frameTime - lastCommandFrameTime), kMaxFrameMsec);
  lastCommandFrameTime = com_frameTime;

  ++cl.cmdNumber;
  // Taken before any turning, so the limit below covers keys, mouse and joystick together: from 10
  // degrees, a frame that would end at 130 ends at 100.
  const float startPitch = cl.viewangles[PITCH];
  KeyTurning();

  usercmd_t cmd{};
  ButtonBits(cmd);
  float movespeed = 127.0f;
  // The speed button reverses cl_run: with running on, holding it walks; with running off, holding
  // it runs.
  if (buttons[BUTTON_SPEED].active == (cv.run->integer != 0)) {
    cmd.aux3 |= kButtonWalking;
    movespeed = 64.0f;
  }
  KeyMove(cmd, movespeed);
  cmd.aux0 = uint8_t(DoubleTap());
  MouseMove(cmd);
  JoystickMove(cmd);

  if (cl.viewangles[PITCH] - startPitch > kMaxPitchChange) {
    cl.viewangles[PITCH] = startPitch + kMaxPitchChange;
  }
  if (startPitch - cl.viewangles[PITCH] > kMaxPitchChange) {
    cl.viewangles[PITCH] = startPitch - kMaxPitchChange;
  }
  for (int i = 0; i < 3; ++i) cmd.angles[i] = AngleToShort(cl.viewangles[i]);
  cmd.serverTime = cl.serverTime;
  cmd.aux1 = uint8_t(cl.cgameUserCmdValues[0]);
  cmd.aux2 = uint8_t(cl.cgameUserCmdValues[1]);
  cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber)] = cmd;
}

void CL_CenterView_f() {
  int32_t pitchDelta;
  // Copied out with memcpy because the player state is a plain byte array, which may not be read
  // through an int32_t pointer.
  std::memcpy(&pitchDelta, cl.snap.ps.bytes + kPitchDeltaOffset, sizeof(pitchDelta));
  // The negated delta, so that view angle and delta add up to zero: a delta of 16384 gives -90
  // degrees.
  cl.viewangles[0] = -float(pitchDelta) * 360.0f / 65536.0f;
}
