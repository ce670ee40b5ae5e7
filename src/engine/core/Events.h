// The events that window input and the terminal hand to the event loop; the network's packet
// event lives with the network layer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Key.h"

namespace Sys {

enum class EventType : int32_t {
  CONSOLE_KEY = 0,
  KEY = 1,
  CHAR = 2,
  MOUSE = 3,
  MOUSE_POS = 4,
  JOYSTICK = 5,
  CONSOLE_INPUT = 6,
  PACKET = 7,
  FOCUS = 8,
};

class EventBase {
 public:
  virtual ~EventBase() = default;
  EventType type() const { return type_; }

 protected:
  explicit EventBase(EventType eventType) : type_(eventType) {}

 private:
  EventType type_;
};

// The console-toggle key.
struct ConsoleKeyEvent : EventBase {
  ConsoleKeyEvent() : EventBase(EventType::CONSOLE_KEY) {}
};

struct KeyEvent : EventBase {
  KeyEvent(Keyboard::Key pressed, Keyboard::Key hardware, bool isDown, bool isRepeat, int when)
      : EventBase(EventType::KEY),
        key(pressed),
        scancode(hardware),
        down(isDown),
        repeat(isRepeat),
        time(when) {}
  Keyboard::Key key;
  Keyboard::Key scancode;  // the same key as a hardware scancode
  bool down;
  bool repeat;
  int time;  // Sys::Milliseconds when it happened
};

// A typed character, as a Unicode code point.
struct CharEvent : EventBase {
  explicit CharEvent(int codePoint) : EventBase(EventType::CHAR), character(codePoint) {}
  int character;
};

// Relative mouse motion.
struct MouseEvent : EventBase {
  MouseEvent(int deltaX, int deltaY) : EventBase(EventType::MOUSE), dx(deltaX), dy(deltaY) {}
  int dx;
  int dy;
};

// Absolute mouse position.
struct MousePosEvent : EventBase {
  MousePosEvent(int posX, int posY) : EventBase(EventType::MOUSE_POS), x(posX), y(posY) {}
  int x;
  int y;
};

struct JoystickEvent : EventBase {
  JoystickEvent(int axisNumber, int axisValue)
      : EventBase(EventType::JOYSTICK), axis(axisNumber), value(axisValue) {}
  int axis;
  int value;
};

// One line typed on the terminal, without its newline.
struct ConsoleInputEvent : EventBase {
  explicit ConsoleInputEvent(std::string line)
      : EventBase(EventType::CONSOLE_INPUT), text(std::move(line)) {}
  std::string text;
};

struct FocusEvent : EventBase {
  explicit FocusEvent(bool hasFocus) : EventBase(EventType::FOCUS), focused(hasFocus) {}
  bool focused;
};

}  // namespace Sys
