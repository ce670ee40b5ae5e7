/*
 * Queues text commands for clients and repeats them until they are acknowledged. Each client has a
 * ring of kMaxReliableCommands texts, indexed by the low bits of a rising sequence number, so that
 * size must be a power of two. The rest fills "$n$" places in translated text from the current
 * command's arguments.
 */
#include "engine/server/ReliableCommands.h"

#include <cctype>

#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/network/Message.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/ServerState.h"

namespace {

constexpr std::size_t kMaxFormattedCommand = 32767;

}  // namespace

void SV_SendServerCommandText(client_t* client, const std::string& formatted) {
  std::string text = formatted.substr(0, kMaxFormattedCommand);
  // Text over the limit is refused whole, not cut, so no client gets half a command.
  if (text.size() > kMaxReliableCommandLength) {
    Log::Warn("^1Not sending reliable command because it is too long! [%.50s...]", text);
    return;
  }
  if (client != nullptr) {
    SV_AddServerCommand(*client, text.c_str());
    return;
  }
  // Without a client the text goes to everyone from CS_PRIMED up, except active bots.
  for (int i = 0; i < SV_MaxClients(); ++i) {
    client_t& target = SV_Client(i);
    if (target.state < CS_PRIMED || SV_IsActiveBot(target)) continue;
    SV_AddServerCommand(target, text.c_str());
  }
}

void SV_AddServerCommand(client_t& client, const char* text) {
  client.reliableSequence++;
  // The ring is full when every slot holds an unacknowledged command, so one more drops the
  // client. The test is for equality: commands added during the drop are already past it and don't
  // start another.
  if (client.reliableSequence - client.reliableAcknowledge == kMaxReliableCommands + 1) {
    Log::Debug("===== pending server commands =====");
    for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i) {
      Log::Debug("cmd %5d: %s", i, client.reliableCommands[i & (kMaxReliableCommands - 1)]);
    }
    Log::Debug("cmd %5d: %s", client.reliableSequence + 1, text);
    SV_DropClientUnlessZombie(client, "Server command overflow");
    return;
  }
  T_strncpyz(client.reliableCommands[client.reliableSequence & (kMaxReliableCommands - 1)], text,
             kMaxStringChars);
}

void SV_UpdateServerCommandsToClient(client_t& client, msg_t* message) {
  // Writes everything unacknowledged, oldest first and with its number, in each message; nothing
  // leaves the ring here.
  for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i) {
    MSG_WriteByte(message, svc_serverCommand);
    MSG_WriteLong(message, i);
    MSG_WriteString(message, client.reliableCommands[i & (kMaxReliableCommands - 1)]);
  }
  client.reliableSent = client.reliableSequence;
}

std::string SV_ExpandTranslationArgs(bool plural) {
  const Cmd::Args& args = Cmd::GetCurrentArgs();
  // The text is argument 1, or 2 for a plural, and its values follow: with "Hello $1$" and Bob,
  // argument 2 replaces "$1$".
  int base = plural ? 2 : 1;
  int argc = args.Argc();
  if (argc <= base) return "";
  std::string text = args.Argv(base).substr(0, kMaxStringChars - 1);
  std::string result;
  const std::size_t room = kMaxStringChars - 1;
  std::size_t i = 0;
  while (i < text.size() && result.size() < room) {
    if (text[i] != '$') {
      result += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '$') {
      result += '$';
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    int n = 0;
    // The bound on n stops long digit runs before they can overflow.
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && n < 10000) {
      n = n * 10 + (text[j++] - '0');
    }
    std::size_t end = std::string::npos;
    if (j > i + 1 && j < text.size()) {
      if (text[j] == '$') end = j + 1;
      else if (text[j] == 't' && j + 1 < text.size() && text[j + 1] == '$') end = j + 2;
    }
    // A number without a value stays as typed, so "$5$" prints unchanged. Inserted values aren't
    // scanned for further places.
    if (end != std::string::npos && n >= 1 && n <= argc - base - 1) {
      result += args.Argv(base + n).substr(0, room - result.size());
      i = end;
      continue;
    }
    result += text[i++];
  }
  return result.substr(0, room);
}

void SV_PrintTranslatedCommand(const std::string& text) {
  // The expansion reads the current arguments, so they are swapped for those of this text and put
  // back afterwards for the command in progress.
  Cmd::Args previous = Cmd::GetCurrentArgs();
  Cmd::SetCurrentArgs(Cmd::SplitArgs(text));
  std::string expanded = SV_ExpandTranslationArgs(false);
  Cmd::SetCurrentArgs(std::move(previous));
  Log::Print(expanded);
}
