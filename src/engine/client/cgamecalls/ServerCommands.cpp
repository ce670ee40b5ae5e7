#include "engine/client/cgamecalls/ServerCommands.h"

#include <cstdlib>
#include <cstring>

#include "engine/client/connection/ServerPackets.h"
#include "engine/client/identity/IdentityKey.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CommandText.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace {

// The assembled configstring, its terminator included.
constexpr std::size_t kBigInfoString = 8192;
// What a 1024-byte identification line leaves for the number after its command.
constexpr const char* kIdentifyPrefix = "pubkey_identify ";
constexpr std::size_t kIdentifyLine = 1024;
// The longest plaintext the answer takes.
constexpr std::size_t kMaxPlaintext = 1008;

constexpr long kSystemInfoIndex = 1;

std::string bigConfigstring;

bool HandleConfigstring(const Cmd::Args& args) {
  if (args.Argc() < 3) Sys::Drop("CL_ConfigstringModified: wrong command received");
  // Leading digits as a decimal number; out of range of a long it saturates, still out of range.
  const long index = std::strtol(args.Argv(1).c_str(), nullptr, 10);
  if (index < 0 || index >= Net::kMaxConfigstrings) {
    Sys::Drop("CL_ConfigstringModified: bad index %i", index);
  }
  std::string& stored = cl.gameState[std::size_t(index)];
  if (stored == args.Argv(2)) return true;
  stored = args.Argv(2);
  if (index == kSystemInfoIndex) CL_SystemInfoChanged();
  return true;
}

// A piece of a big configstring appended; the last piece closes the quote it leaves open.
void AppendPiece(const Cmd::Args& args, bool last) {
  const std::string piece = Cmd_QuoteString(args.Argv(2).c_str());
  if (bigConfigstring.size() + piece.size() + (last ? 1 : 0) > kBigInfoString - 1) {
    Sys::Drop("bcs exceeded BIG_INFO_STRING");
  }
  bigConfigstring += piece;
  if (last) bigConfigstring += '"';
}

std::string Hex(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (text.empty() && byte == 0) continue;
    if (!text.empty() || byte >= 0x10) text += Str::HexDigitToChar(byte >> 4);
    text += Str::HexDigitToChar(byte);
  }
  return text.empty() ? "0" : text;
}

void AnswerKeyChallenge(const Cmd::Args& args) {
  if (args.Argc() < 2) {
    Log::Notice("^3Server sent a pubkey_decrypt command, but sent nothing to decrypt!");
    return;
  }
  std::string plaintext;
  if (!CL_DecryptWithKey(args.Argv(1), kMaxPlaintext, plaintext)) return;
  const std::string line = kIdentifyPrefix + Hex(plaintext);
  // Only a key far longer than the player's own could carry more; a cut answer would be wrong.
  if (line.size() > kIdentifyLine - 1) return;
  CL_AddReliableCommand(line.c_str());
}

}  // namespace

bool CL_HandleServerCommand(const std::string& command, std::string& output) {
  const Cmd::Args args = Cmd::SplitArgs(command);
  if (args.Argc() == 0) return false;
  const std::string& name = args.Argv(0);
  if (name == "disconnect") {
    Sys::Drop("^3Server disconnected:\n^7%s",
              args.Argc() >= 2 ? args.Argv(1) : std::string("(reason unknown)"));
  }
  if (name == "bcs0") {
    if (args.Argc() >= 3) {
      bigConfigstring =
          Str::Format("cs %s %s", args.Argv(1), args.JoinEscaped(2)).substr(0, kBigInfoString - 1);
    }
    return false;
  }
  if (name == "bcs1") {
    if (args.Argc() >= 3) AppendPiece(args, false);
    return false;
  }
  if (name == "bcs2") {
    if (args.Argc() < 3) return false;
    AppendPiece(args, true);
    output = bigConfigstring;
    const std::string assembled = bigConfigstring;
    return CL_HandleServerCommand(assembled, output);
  }
  if (name == "cs") return HandleConfigstring(args);
  if (name == "map_restart") {
    std::memset(cl.cmds, 0, sizeof(cl.cmds));
    return true;
  }
  if (name == "popup") return false;
  if (name == "pubkey_decrypt") {
    AnswerKeyChallenge(args);
    return false;
  }
  return true;
}
