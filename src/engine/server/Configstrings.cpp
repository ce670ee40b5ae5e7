/*
 * Keeps the configstring table in step with the clients. Setting a string only stores it and marks
 * it modified; SV_UpdateConfigstrings later clears each mark and sends the current text, so
 * several changes between two updates go out as one.
 */
#include "engine/server/Configstrings.h"

#include "engine/core/System.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/ServerState.h"

namespace {

// A piece of a long configstring is cut once it holds this many characters.
constexpr std::size_t kConfigstringPieceLength = 990;
// Server flag of an entity whose client does not want the server info.
constexpr int ENT_NO_SERVERINFO = 0x1000;

}  // namespace

void SV_SetConfigstring(int index, const char* text) {
  if (index < 0 || index >= kMaxConfigstrings) Sys::Drop("SV_SetConfigstring: bad index %i", index);
  std::string value = text != nullptr ? text : "";
  // An unchanged text sets no mark and costs no traffic.
  if (sv.configstrings[std::size_t(index)] == value) return;
  sv.configstrings[std::size_t(index)] = std::move(value);
  sv.configstringModified[std::size_t(index)] = true;
}

void SV_SendConfigstring(int index, client_t& client) {
  const std::string& text = sv.configstrings[std::size_t(index)];
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\\') pieces.back() += '\\';
    pieces.back() += c;
    // The length is tested after a whole character with its escape, so a backslash is never parted
    // from what it protects, and a piece may reach 991 characters. The first condition avoids an
    // empty last piece: 990 plain characters stay one "cs", 991 become "bcs0" with 990 and "bcs2"
    // with 1.
    if (i + 1 < text.size() && pieces.back().size() >= kConfigstringPieceLength) {
      pieces.emplace_back();
    }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const char* word = pieces.size() == 1 ? "cs" : i == 0 ? "bcs0" : i + 1 == pieces.size() ? "bcs2" : "bcs1";
    SV_SendServerCommand(&client, "%s %d \"%s\"", word, index, pieces[i]);
  }
}

void SV_UpdateConfigstrings() {
  for (int index = 0; index < kMaxConfigstrings; ++index) {
    if (!sv.configstringModified[std::size_t(index)]) continue;
    // Cleared even if nothing is sent below, so a change made while loading is not sent again
    // later.
    sv.configstringModified[std::size_t(index)] = false;
    // While loading, the gamestate carries the text.
    if (sv.state != SS_GAME && !sv.restarting) continue;
    for (int i = 0; i < SV_MaxClients(); ++i) {
      client_t& client = SV_Client(i);
      if (client.state < CS_PRIMED) continue;
      // Only the server info can be declined; a client without an entity still gets it.
      if (index == 0 && client.gentity != nullptr) {
        int32_t sendFlags = client.gentity->sendFlags;
        if (sendFlags & ENT_NO_SERVERINFO) continue;
      }
      SV_SendConfigstring(index, client);
    }
  }
}
