/*
 * Keeps the client's numbered commands in a ring, from which the packets repeat those between
 * reliableAcknowledge and reliableSequence. The "cmd" command feeds the same queue with text typed
 * by the user.
 */
#include "engine/client/packets/ReliableCommands.h"

#include <string>

#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace {

// What "cmd" joins of its arguments.
constexpr std::size_t kMaxForwardedText = 8191;

}  // namespace

void CL_AddReliableCommand(const char* command) {
  const auto* text = reinterpret_cast<const unsigned char*>(command);
  while (*text >= 1 && *text <= ' ') ++text;
  if (*text == '\0') return;
  // Tested before the number moves on: with 256 waiting, one more would overwrite the oldest,
  // which the server has not confirmed yet.
  if (Client::WireDelta(clc.reliableSequence, clc.reliableAcknowledge) >=
      Net::kMaxReliableCommands) {
    Sys::Drop("Client command overflow");
  }
  clc.reliableSequence = Client::WireAdd(clc.reliableSequence, 1);
  T_strncpyz(
      clc.reliableCommands[Client::RingSlot<Net::kMaxReliableCommands>(clc.reliableSequence)],
      reinterpret_cast<const char*>(text), Client::kMaxCommandText);
}

void CL_ForwardToServer_f() {
  if (cls.state != CA_ACTIVE || clc.demoplaying) {
    Log::Notice("Not connected to a server.");
    return;
  }
  const Cmd::Args& args = Cmd::GetCurrentArgs();
  // The name alone has nothing to forward.
  if (args.Argc() < 2) return;
  CL_AddReliableCommand(args.JoinEscaped(1).substr(0, kMaxForwardedText).c_str());
}
