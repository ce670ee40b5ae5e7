// The services probe: a test-only gamelogic module that calls the common engine services on the
// engine's request, one step at a time, and records the engine's calls back into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Message.h"

namespace ServicesProbe {

// Engine to module: run one step (its name and arguments); the reply is the step's results.
using StepMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 50), std::string, std::vector<std::string>>,
                     IPC::Reply<std::vector<std::string>>>;
// A record the probe puts in the command buffer: one text.
using BufferedTextMsg = IPC::Message<IPC::Id(9, 1), std::string>;

// As a cgame module, the probe answers the engine's cgame messages (ids 1 to 12) with empty
// replies (4: not consumed, unless the step "consumeKeys" with "1" asked otherwise) and records
// each as the event "engine <id> <size>". The step "raw" (id in hexadecimal, payload in
// hexadecimal, "1" to wait for a reply) sends any message and answers the reply's bytes in
// hexadecimal; "onEngine" (engine id, then the arguments of "raw") sends one while it serves that
// engine message, or one of its commands the engine runs (VMCommandMsg), recording
// "raw <reply hex>" or "drop <text>".
constexpr uint32_t kLastCGameMessage = 12;

// The description a probe cvar gives when it refuses a value.
constexpr const char* kRefusedValue = "refused";
// Values that the probe's cvars refuse.
constexpr const char* kRefusedText = "bad";

}  // namespace ServicesProbe
