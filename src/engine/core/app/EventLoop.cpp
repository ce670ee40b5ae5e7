#include "engine/core/app/EventLoop.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/client/Client.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/consoleinput/ConsoleKeys.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/routing/KeyEvents.h"
#include "engine/core/Command.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/EventQueue.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/TerminalInput.h"
#include "engine/core/app/FrameLoop.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/PacketEvent.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace {

// Room for a reassembled message of the largest size behind its sequence.
constexpr int kPacketBufferSize = Net::kNetchanReceiveSize;

// Storage for the packet being handed over. Main thread only, reused for every packet.
uint8_t packetBuffer[kPacketBufferSize];
uint8_t pollBuffer[kPacketBufferSize];

// The packet-loss simulation's generator: a process-wide linear congruential sequence.
uint32_t dropSimSeed = 0;

bool SimulatedLoss() {
  if (com_dropsim == nullptr || com_dropsim->value <= 0.0f) return false;
  dropSimSeed = dropSimSeed * 69069u + 1u;
  return com_dropsim->value > float(dropSimSeed % 65536u) / 65536.0f;
}

void HandlePacket(const Sys::PacketEvent& event, msg_t& message) {
  if (SimulatedLoss()) return;
  if (event.data.size() > std::size_t(message.maxsize)) {
    Log::Notice("Com_EventLoop: oversize packet");
    return;
  }
  MSG_Init(&message, packetBuffer, kPacketBufferSize);
  // Not memcpy: the data of an empty datagram may be null, which memcpy must never be given.
  std::copy(event.data.begin(), event.data.end(), message.data);
  message.cursize = int32_t(event.data.size());
  if (SV_Running()) {
    SV_PacketEvent(event.from, &message);
  } else {
    CL_PacketEvent(event.from, &message);
  }
}

// Console lines, held back until the lines that came with them are in: each line goes ahead of
// the commands already waiting, yet the lines keep the order they were typed in.
class ConsoleLines {
 public:
  // A command after a slash (with cvar substitution); otherwise text for the default command.
  void Add(const std::string& text) {
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
      lines_.push_back({text.substr(1), true});
      return;
    }
    const std::string& defaultCommand = Console::consoleCommand.Get();
    // Escaped behind a default command, so that the line stays its argument: "hi; quit" must
    // not run "quit".
    std::string line = defaultCommand.empty() ? text : Cmd::Escape(text);
    lines_.push_back({Str::Format("%s %s", defaultCommand, line), false});
  }

  // Puts the held lines in front of the command buffer, the first line first.
  void Flush() {
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
      Cmd::QueueCommandTextAt(line->text, line->parseCvars, nullptr, false);
    }
    lines_.clear();
  }

 private:
  struct Line {
    std::string text;
    bool parseCvars;
  };
  std::vector<Line> lines_;
};

void HandleKey(const Sys::KeyEvent& event) {
  if (!event.down) {
    CL_KeyUpEvent(event.key, event.time);
    CL_KeyUpEvent(event.scancode, event.time);
  } else if (event.repeat) {
    CL_KeyRepeatEvent(event.key);
    CL_KeyRepeatEvent(event.scancode);
  } else {
    CL_KeyDownEvent(event.key, event.scancode, event.time);
  }
}

void HandleChar(int character) {
  if ((cls.keyCatchers & KEYCATCH_CONSOLE) || cls.state == CA_DISCONNECTED) {
    if (character > 31 && character != 127) Con_TypeChar(character);
  }
  cgvm.CGameCharEvent(character);
}

struct MouseMotion {
  int dx = 0;
  int dy = 0;
  bool moved = false;
};

void HandleEvent(const Sys::EventBase& event, msg_t& message, MouseMotion& mouse) {
  switch (event.type()) {
    case Sys::EventType::CONSOLE_KEY:
      Con_ToggleConsole();
      Keyboard::ReleaseAllKeys();
      break;
    case Sys::EventType::KEY:
      HandleKey(static_cast<const Sys::KeyEvent&>(event));
      break;
    case Sys::EventType::CHAR:
      HandleChar(static_cast<const Sys::CharEvent&>(event).character);
      break;
    case Sys::EventType::MOUSE: {
      const auto& motion = static_cast<const Sys::MouseEvent&>(event);
      mouse.dx += motion.dx;
      mouse.dy += motion.dy;
      mouse.moved = true;
      break;
    }
    case Sys::EventType::MOUSE_POS: {
      const auto& position = static_cast<const Sys::MousePosEvent&>(event);
      cgvm.CGameMousePosEvent(position.x, position.y);
      break;
    }
    case Sys::EventType::JOYSTICK: {
      const auto& joystick = static_cast<const Sys::JoystickEvent&>(event);
      if (joystick.axis < 0 || joystick.axis >= kJoystickAxes) {
        Sys::Drop("CL_JoystickEvent: bad axis %i", joystick.axis);
      }
      clientJoystickAxes[joystick.axis] = joystick.value;
      break;
    }
    case Sys::EventType::CONSOLE_INPUT:  // gathered by Com_EventLoop itself
      break;
    case Sys::EventType::PACKET:
      HandlePacket(static_cast<const Sys::PacketEvent&>(event), message);
      break;
    case Sys::EventType::FOCUS:
      cgvm.CGameFocusEvent(static_cast<const Sys::FocusEvent&>(event).focused);
      break;
    default:
      Sys::Error("Com_EventLoop: bad event type %s", int(event.type()));
  }
}

void DeliverMouseMotion(const MouseMotion& mouse) {
  if (!mouse.moved) return;
  if (cls.keyCatchers & KEYCATCH_CGAME) {
    cgvm.CGameMouseEvent(mouse.dx, mouse.dy);
  } else {
    clientMouseDeltas[clientMouseIndex][0] += mouse.dx;
    clientMouseDeltas[clientMouseIndex][1] += mouse.dy;
  }
}

// Reads at most one datagram and queues it.
void PollNetwork() {
  msg_t message;
  MSG_Init(&message, pollBuffer, kPacketBufferSize);
  netadr_t from{};
  if (!NET_GetPacket(&from, &message)) return;
  Com_QueueEvent(std::make_unique<Sys::PacketEvent>(
      from, std::vector<uint8_t>(message.data, message.data + message.cursize)));
}

}  // namespace

void Com_EventLoop() {
  msg_t message;
  MSG_Init(&message, packetBuffer, kPacketBufferSize);
  MouseMotion mouse;
  ConsoleLines consoleLines;
  Sys::EventQueue& queue = Sys::MainEventQueue();
  for (;;) {
    if (queue.Empty()) {
      Console::PollTerminalInput();
      PollNetwork();
      if (queue.Empty()) break;
    }
    std::unique_ptr<Sys::EventBase> event = queue.Take();
    if (!event) break;
    if (event->type() == Sys::EventType::CONSOLE_INPUT) {
      consoleLines.Add(static_cast<const Sys::ConsoleInputEvent&>(*event).text);
      continue;
    }
    // Lines typed before this event must not be lost to a drop its handler raises.
    consoleLines.Flush();
    HandleEvent(*event, message, mouse);
  }
  consoleLines.Flush();
  DeliverMouseMotion(mouse);

  netadr_t from{};
  while (NET_GetLoopPacket(NS_CLIENT, &from, &message)) CL_PacketEvent(from, &message);
  while (NET_GetLoopPacket(NS_SERVER, &from, &message)) {
    if (SV_Running()) SV_PacketEvent(from, &message);
  }
}
