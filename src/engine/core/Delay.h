// Delayed commands: "delay" keeps a command until a time or a frame count is reached, "undelay" and
// "undelayAll" drop pending ones. Main thread only.
#pragma once

#include <string_view>

#include "engine/core/Command.h"

namespace Cmd {

// Called once per frame between the frame's two runs of the command buffer: counts the frame and
// queues every due command at the end of the buffer, in the order the delays were made.
void RunDueDelays();

class Environment;
// Drops the delayed commands an environment queued; called when it goes away.
void ForgetDelaysOf(const Environment* env);

// Names of pending delays starting with prefix (ASCII case ignored), without descriptions.
CompletionResult CompleteDelayNames(std::string_view prefix);

}  // namespace Cmd
