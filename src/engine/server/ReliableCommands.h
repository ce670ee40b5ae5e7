// The ring of reliable server commands each client keeps until it acknowledges them, and the
// translated prints the sgame shows on the local console.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Format.h"

struct client_t;
struct msg_t;

// Longest text a reliable command may carry.
constexpr std::size_t kMaxReliableCommandLength = 1022;

// To one client, or with null to every client that has the gamestate and is not a bot. Too long
// a text is refused with a warning.
void SV_SendServerCommandText(client_t* client, const std::string& text);
template <typename... Args>
void SV_SendServerCommand(client_t* client, std::string_view format, const Args&... args) {
  SV_SendServerCommandText(client, Str::Format(format, args...));
}
// Puts a text into the client's ring; a full ring drops the client.
void SV_AddServerCommand(client_t& client, const char* text);
// Writes every command the client has not acknowledged; they count as sent.
void SV_UpdateServerCommandsToClient(client_t& client, msg_t* message);
// Prints a translated print command ("print_tr" and its forms) on the local console.
void SV_PrintTranslatedCommand(const std::string& text);
// Expands the current command's translation text: "$n$" gives argument n after the text.
std::string SV_ExpandTranslationArgs(bool plural);
