// The user command over synthetic frames: buttons, mouse and joystick in, one usercmd_t out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/input/Buttons.h"
#include "engine/client/input/UserCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"

namespace {

// The client's defaults for what the user command reads.
const std::pair<const char*, const char*> kDefaults[] = {
    {"cl_yawspeed", "140"},      {"cl_pitchspeed", "140"},
    {"cl_anglespeedkey", "1.5"}, {"cl_run", "1"},
    {"sensitivity", "5"},        {"cl_mouseAccel", "0"},
    {"cl_freelook", "1"},        {"in_gameControllerAvailable", "0"},
    {"cl_mouseAccelStyle", "0"}, {"cl_mouseAccelOffset", "5"},
    {"cl_showmouserate", "0"},   {"cl_doubletapdelay", "250"},
    {"m_pitch", "0.022"},        {"m_yaw", "0.022"},
    {"m_forward", "0.25"},       {"m_side", "0.25"},
    {"m_filter", "0"},           {"j_pitch", "0.022"},
    {"j_yaw", "-0.022"},         {"j_forward", "-0.25"},
    {"j_side", "0.25"},          {"j_up", "1"},
    {"j_pitch_axis", "3"},       {"j_yaw_axis", "4"},
    {"j_forward_axis", "1"},     {"j_side_axis", "0"},
    {"j_up_axis", "2"},
};

// Each test gets a new fixture object, so it starts with the default cvars, no buttons held and
// the clock at 1000. The tests then move that clock by hand, because moves and turns depend on the
// time since the previous command.
class UserCommands : public ::testing::Test {
 protected:
  UserCommands() {
    for (const auto& [name, value] : kDefaults) {
      // Cvar_Get makes sure the cvar exists, and the forced set then undoes what an earlier test
      // left behind, such as cl_run at 0 or cl_mouseAccel at 1.
      Cvar_Get(name, value, 0);
      Cvar::SetValueForce(name, value);
    }
    CL_BindUserCommandCvars();
    // The fixture is built again for each test, but the button commands need to be registered only
    // once per process.
    if (!Cmd::CommandExists("+forward")) IN_AddButtonCommands();
    CL_ClearState();
    IN_ClearButtons();
    keysDownCount = 0;
    cls.keyCatchers = 0;
    // Set after CL_ClearState so that the clear can't undo it; with a scale of 0 the mouse tests
    // would see no movement.
    cl.cgameMouseScale = 1.0f;
    // A first command sets the clock the next intervals are measured from.
    Command(1000);
  }
  ~UserCommands() override {
    Cvar::SetValueForce("in_gameControllerAvailable", "0");
    IN_ClearButtons();
    CL_ClearState();
  }

  // The command of a frame that starts at time, frametime after the last one.
  const usercmd_t& Command(int time, int frametime = 100) {
    // The time is absolute and gives the interval since the last command, while frametime is
    // passed on its own and feeds the mouse rate, as in 10 units / 100 ms = 0.1.
    com_frameTime = time;
    cls.frametime = frametime;
    CL_BuildUserCommand();
    // The number is read after the build, so it names the command just made. The reference points
    // into the ring and holds its values only until a later command reuses the slot.
    return cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber)];
  }
  void Set(const char* name, const char* value) { Cvar::SetValueForce(name, value); }
  void Hold(Button button) {
    // With a downtime of 0 the button counts as held for the whole frame, which is why a running
    // forward gives the full 127.
    buttons[button].active = true;
    buttons[button].downtime = 0;
  }
};

TEST_F(UserCommands, KeyboardMovementAndWalking) {
  // The speed button inverts cl_run: the player runs at 127 when exactly one of the two is on, and
  // otherwise walks at 64 with bit 0x10 set in aux3.
  const struct {
    const char* run;
    bool speed;
    int forward;
    bool walking;
  } cases[] = {
      {"1", false, 127, false},
      {"1", true, 64, true},
      {"0", false, 64, true},
      {"0", true, 127, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run << " " << c.speed);
    Set("cl_run", c.run);
    IN_ClearButtons();
    Hold(BUTTON_FORWARD);
    if (c.speed) Hold(BUTTON_SPEED);
    const usercmd_t& cmd = Command(com_frameTime + 100);
    EXPECT_EQ(cmd.forwardmove, c.forward);
    EXPECT_EQ((cmd.aux3 & 0x10) != 0, c.walking);
  }
}

TEST_F(UserCommands, APauseCountsAsTwoHundredMilliseconds) {
  buttons[BUTTON_FORWARD].active = true;
  // The press starts at the last command's time, so it lasts 5000 ms while the frame counts only
  // 200. The share held must therefore be capped at the whole frame for forwardmove to stay at
  // 127.
  buttons[BUTTON_FORWARD].downtime = com_frameTime;
  const usercmd_t& cmd = Command(com_frameTime + 5000);
  EXPECT_EQ(frameMsec, 200u);
  EXPECT_EQ(cmd.forwardmove, 127) << "held throughout counts as fully held";
  Command(com_frameTime - 50);  // a clock that went back
  EXPECT_EQ(frameMsec, 200u);
}

TEST_F(UserCommands, StrafeClampsTheSideMove) {
  Hold(BUTTON_STRAFE);
  Hold(BUTTON_RIGHT);
  // With strafe held, right becomes a side move as well. Two running side moves would add up to
  // 254, so the result shows the clamp to 127.
  Hold(BUTTON_MOVERIGHT);
  float yaw = cl.viewangles[1];
  const usercmd_t& cmd = Command(com_frameTime + 100);
  EXPECT_EQ(cmd.rightmove, 127);
  EXPECT_FLOAT_EQ(cl.viewangles[1], yaw) << "strafing turns nothing";
}

TEST_F(UserCommands, DoubleTaps) {
  // The steps are absolute times after this one. With cl_doubletapdelay at 250, the presses at 10
  // and 110 make a double tap, while those at 210 and 310 come too soon after the detection at
  // 110. The pair at 750 and 850 counts again.
  const int start = com_frameTime;
  // Press, release, press within the delay: direction 1 ("moveleft").
  const struct {
    int at;
    bool held;
    int expected;
  } steps[] = {
      {start + 10, true, 0},   {start + 60, false, 0}, {start + 110, true, 1},
      {start + 160, false, 0}, {start + 210, true, 0}, {start + 260, false, 0},
      {start + 310, true, 0},  // within the delay of the detection
      {start + 700, false, 0}, {start + 750, true, 0}, {start + 800, false, 0},
      {start + 850, true, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at - start);
    buttons[BUTTON_MOVELEFT].active = step.held;
    EXPECT_EQ(Command(step.at, 50).aux0, step.expected);
  }
  // A press held past the delay resets the direction.
  buttons[BUTTON_MOVELEFT].active = false;
  Command(start + 2000, 50);
  buttons[BUTTON_FORWARD].active = true;
  Command(start + 2010, 50);
  buttons[BUTTON_FORWARD].active = false;
  Command(start + 2500, 50);
  buttons[BUTTON_FORWARD].active = true;
  // Forward was held from 2010 to 2500, which is 490 ms and over the delay of 250, so this press
  // is no double tap although it comes only 50 ms after the release.
  EXPECT_EQ(Command(start + 2550, 50).aux0, 0);
}

TEST_F(UserCommands, MouseTurnsAndMoves) {
  // Without freelook, or with strafe held, the mouse moves instead of turning: 10 x 5 x 0.25 =
  // 12.5, cut to 12. A positive dy then goes backwards, hence -12.
  const struct {
    const char* accel;
    const char* style;
    int dx, dy;
    bool strafe, freelook;
    float yaw, pitch;
    int forward, right;
  } cases[] = {
      // sensitivity 5 x scale 1 x m_yaw 0.022: 10 units turn the yaw by -1.1 degrees.
      {"0", "0", 10, 0, false, true, -1.1f, 0.0f, 0, 0},
      {"0", "0", 0, 10, false, true, 0.0f, 1.1f, 0, 0},
      {"0", "0", 0, 10, false, false, 0.0f, 0.0f, -12, 0},
      {"0", "0", 10, 10, true, true, 0.0f, 0.0f, -12, 12},
      // rate 10 / 100 = 0.1, factor 5 + 0.1 = 5.1, then sensitivity again: 10 x 5.1 x 5.
      {"1", "0", 10, 0, false, true, -10.0f * 5.1f * 5.0f * 0.022f, 0.0f, 0, 0},
      // (10 + 5 x (0.1 / 5)^1) x 5, then x 5 again.
      {"1", "1", 10, 0, false, true, -(10.0f + 5.0f * 0.02f) * 25.0f * 0.022f, 0.0f, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.accel << c.style << " " << c.dx << " " << c.dy);
    Set("cl_mouseAccel", c.accel);
    Set("cl_mouseAccelStyle", c.style);
    Set("cl_freelook", c.freelook ? "1" : "0");
    IN_ClearButtons();
    if (c.strafe) Hold(BUTTON_STRAFE);
    cl.viewangles[0] = cl.viewangles[1] = 0;
    clientMouseDeltas[clientMouseIndex][0] = c.dx;
    clientMouseDeltas[clientMouseIndex][1] = c.dy;
    const usercmd_t& cmd = Command(com_frameTime + 100);
    // The tolerance takes up float rounding but still tells the two acceleration styles apart,
    // which give -5.61 and -5.555 degrees.
    EXPECT_NEAR(cl.viewangles[1], c.yaw, 1e-3);
    EXPECT_NEAR(cl.viewangles[0], c.pitch, 1e-3);
    EXPECT_EQ(cmd.forwardmove, c.forward);
    EXPECT_EQ(cmd.rightmove, c.right);
  }
  // Without the module's scale the mouse changes nothing.
  cl.cgameMouseScale = 0;
  cl.viewangles[1] = 0;
  // At a scale of 1 these 100 units would turn the yaw by -11 degrees.
  clientMouseDeltas[clientMouseIndex][0] = 100;
  Command(com_frameTime + 100);
  EXPECT_FLOAT_EQ(cl.viewangles[1], 0.0f);
}

TEST_F(UserCommands, PitchLimitAndAngleEncoding) {
  cl.viewangles[0] = 0;
  clientMouseDeltas[clientMouseIndex][1] = 1200;  // 1200 x 5 x 0.022 = 132 degrees
  Command(com_frameTime + 100);
  EXPECT_FLOAT_EQ(cl.viewangles[0], 90.0f);
  cl.viewangles[0] = -90.0f;
  cl.viewangles[1] = 90.0f;
  const usercmd_t& cmd = Command(com_frameTime + 100);
  // A full turn is 65536 steps in 16 bits, so 90 degrees is 16384, and -90 wraps round to 65536 -
  // 16384 = 49152.
  EXPECT_EQ(cmd.angles[0], 49152);
  EXPECT_EQ(cmd.angles[1], 16384);
}

TEST_F(UserCommands, ButtonBitsAndTheModuleValues) {
  keysDownCount = 1;
  cl.cgameUserCmdValues[0] = 0x1234;
  cl.cgameUserCmdValues[1] = -1;
  // Pressed but no longer active stands for a tap that began and ended between two commands. It
  // must still reach one command, which then clears the flag.
  buttons[BUTTON_BUILTIN_COUNT + 1].wasPressed = true;
  buttons[BUTTON_BUILTIN_COUNT + 9].active = true;
  const usercmd_t& cmd = Command(com_frameTime + 100);
  EXPECT_EQ(cmd.aux3, 0x80 | 0x02);
  // Buttons past the first eight go on in aux4: number 9 is bit 1 there, just as number 1 is bit 1
  // in aux3.
  EXPECT_EQ(cmd.aux4, 0x02);
  // Only the low byte of each module value is sent, so 0x1234 becomes 0x34 and -1 becomes 0xFF.
  EXPECT_EQ(cmd.aux1, 0x34);
  EXPECT_EQ(cmd.aux2, 0xFF);
  EXPECT_FALSE(buttons[BUTTON_BUILTIN_COUNT + 1].wasPressed);
  cls.keyCatchers = KEYCATCH_CONSOLE;
  // The button's press was used up by the previous command and it isn't active, so 0x02 comes from
  // the catcher here. Bit 0x80 is gone although keysDownCount is still 1.
  EXPECT_EQ(Command(com_frameTime + 100).aux3 & 0x82, 0x02) << "a catcher hides the keys held";
  cls.keyCatchers = 0;
}

TEST_F(UserCommands, JoystickAndControllerAxes) {
  // Strafe swaps the yaw and side axes: yaw is 100 x 0.25 x 0.1 = 2.5 and right is 1000 x -0.022 =
  // -22. Mlook does the same for pitch and forward: 200 x -0.25 x 0.1 = -5, and 30 x 0.022 = 0.66
  // is cut to 0. With the controller neither button swaps anything; a full axis turns 140 x 0.1 =
  // 14 degrees, and the 300 on the up axis is clamped to 127.
  const struct {
    const char* controller;
    bool strafe, mlook;
    std::vector<int> axes;
    float yaw, pitch;
    int forward, right, up;
  } cases[] = {
      // t = 0.1 s; yaw axis 4 x -0.022 x 0.1, side axis 0 x 0.25.
      {"0", false, false, {100, 200, 50, 30, 1000, 0}, -2.2f, 0.066f, -50, 25, 50},
      {"0", true, false, {100, 200, 50, 30, 1000, 0}, 2.5f, 0.066f, -50, -22, 50},
      {"0", false, true, {100, 200, 50, 30, 1000, 0}, -2.2f, -5.0f, 0, 25, 50},
      // The controller: axes 5 and 4 x speed / 127, the stick values as they are.
      {"1", true, true, {127, -127, 300, 0, 127, 127}, 14.0f, 14.0f, -127, 127, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.controller << c.strafe << c.mlook);
    Set("in_gameControllerAvailable", c.controller);
    IN_ClearButtons();
    if (c.strafe) Hold(BUTTON_STRAFE);
    if (c.mlook) Hold(BUTTON_MLOOK);
    for (std::size_t i = 0; i < c.axes.size(); ++i) clientJoystickAxes[i] = c.axes[i];
    cl.viewangles[0] = cl.viewangles[1] = 0;
    const usercmd_t& cmd = Command(com_frameTime + 100);
    EXPECT_NEAR(cl.viewangles[1], c.yaw, 1e-3);
    EXPECT_NEAR(cl.viewangles[0], c.pitch, 1e-3);
    EXPECT_EQ(cmd.forwardmove, c.forward);
    EXPECT_EQ(cmd.rightmove, c.right);
    EXPECT_EQ(cmd.upmove, c.up);
  }
  // An axis cvar that names no axis contributes nothing.
  Set("in_gameControllerAvailable", "0");
  Set("j_up_axis", "9");
  IN_ClearButtons();
  EXPECT_EQ(Command(com_frameTime + 100).upmove, 0);
  Set("j_up_axis", "2");
}

}  // namespace
