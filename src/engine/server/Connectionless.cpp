/*
 * Answers packets that belong to no connection. The header is skipped, a connection request is
 * unpacked, and the first line is split into words, the first of which selects the handler.
 * Handlers get the sender's address and, where needed, the words. Status, info, rconinfo and ping
 * requests also depend on sv_private.
 */
#include "engine/server/Connectionless.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/RemoteConsole.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerQueries.h"

Cvar::Cvar<ServerPrivate> sv_private(
    "server.private",
    "Controls how much the server advertises: 0 - Advertise everything, 1 - Don't advertise but "
    "reply to status queries, 2 - Only accept direct connections. ",
    Cvar::NONE, ServerPrivate::NO_ADVERTISE);

namespace {

const Log::Logger netLog("server.net");

// Only the connection request travels compressed; its command word stays plain.
constexpr std::string_view kConnectWord = "connect";

// Under DIRECT_ONLY the queries and pings go unanswered, while challenges, connection requests and
// remote-console commands are still handled.
bool AnswersQueries() { return sv_private.Get() != ServerPrivate::DIRECT_ONLY; }

// A secure rcon request's Base64 payload may hold "//", which command tokenising takes for a
// comment and cuts: its words are split at blanks only (Base64 has none).
Cmd::Args SplitAtBlanks(std::string_view line) {
  std::vector<std::string> words;
  std::size_t start = line.find_first_not_of(" \t\r\n");
  while (start != std::string_view::npos) {
    const std::size_t end = line.find_first_of(" \t\r\n", start);
    // For the last word end is npos; substr then stops at the end of the line, and the next search
    // finds nothing, which ends the loop. "srcon a//b c" gives "srcon", "a//b" and "c".
    words.emplace_back(line.substr(start, end - start));
    start = line.find_first_not_of(" \t\r\n", end);
  }
  return Cmd::Args(std::move(words));
}

bool IsCompressedConnect(const msg_t& message) {
  const int end = Net::kOOBHeaderLength + int(kConnectWord.size());
  // The size test comes first, so a packet too short for the header and the seven letters is never
  // compared beyond its data.
  return message.cursize >= end && std::memcmp(message.data + Net::kOOBHeaderLength,
                                               kConnectWord.data(), kConnectWord.size()) == 0;
}

}  // namespace

void SV_ConnectionlessPacket(const netadr_t& from, msg_t* message) {
  message->readcount = 0;
  message->bit = 0;
  message->oob = true;
  // Steps over the header, so that the line read below starts at the command word. Decompression
  // has to happen before that read, or the connect arguments would be read in packed form.
  MSG_ReadLong(message);
  if (IsCompressedConnect(*message)) Huff_Decompress(message);

  const std::string line = MSG_ReadStringLine(message);
  Cmd::Args args = Cmd::SplitArgs(line);
  // An empty or blank line has no command word, and Argv(0) below needs one.
  if (args.Argc() == 0) return;
  const std::string& command = args.Argv(0);
  netLog.Debug("SV packet %s : %s", Net::AddressToString(from), command);

  if (command == "getstatus") {
    if (!SVC_RateLimit(from) && AnswersQueries()) SVC_Status(from, args);
  } else if (command == "getinfo") {
    // Unlike getstatus, getinfo also needs a running server.
    if (!SVC_RateLimit(from) && AnswersQueries() && SV_Running()) SVC_Info(from, args);
  } else if (command == "getchallenge") {
    Net::OutOfBandPrint(NS_SERVER, from, "challengeResponse %s", SV_Challenges().Generate(from));
  } else if (command == "connect") {
    SVC_DirectConnect(from, args);
  } else if (command == "rcon") {
    SVC_RemoteCommand(from, args);
  } else if (command == "srcon") {
    SVC_RemoteCommand(from, SplitAtBlanks(line));
  } else if (command == "rconinfo") {
    if (AnswersQueries()) SVC_RconInfo(from);
  } else if (command == "ping") {
    if (AnswersQueries()) Net::OutOfBandPrint(NS_SERVER, from, "ack\n");
  } else if (command != "disconnect") {
    // Unknown commands are only logged and get no reply; "disconnect" is passed over without even
    // a log line.
    netLog.Verbose("bad connectionless packet from %s: %s", Net::AddressToString(from),
                   args.Join());
  }
}
