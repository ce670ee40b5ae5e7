// The services probe: a test-only gamelogic module that calls the common engine services on the
// engine's request, one step at a time, and records the engine's calls back into it.
#pragma once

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

// The description a probe cvar gives when it refuses a value.
constexpr const char* kRefusedValue = "refused";
// Values that the probe's cvars refuse.
constexpr const char* kRefusedText = "bad";

}  // namespace ServicesProbe
