/*
 * Answers two connectionless queries: SVC_Status gives the SERVERINFO cvars and a line per
 * connected player, SVC_Info a short summary with slot counts. Both fill an InfoMap from the
 * current cvars and server state, add the requester's token when it is usable, and send one reply.
 * SVC_Info also stores a master's challenge between queries, so that a later reply can carry both.
 */
#include "engine/server/ServerQueries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/Resolver.h"
#include "engine/server/GameVM.h"
#include "engine/server/MasterServers.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace {

// Where the score lies in the player state the game shares.
constexpr std::size_t kScoreOffset = 16;
constexpr const char* kGameName = "bxq";

// The requester's own token, echoed so that it can tell replies apart; an info string cannot
// carry a backslash.
bool HasEchoToken(const Cmd::Args& args) {
  // The word count is tested first, as the token is the second word. A query without a usable
  // token is still answered, just without the challenge key.
  return args.Argc() >= 2 && args.Argv(1).find('\\') == std::string::npos;
}

// Copied out by byte position, since the game decides the record's layout; the score is 0 while no
// game data is shared.
int32_t Score(int clientNum) {
  if (sv.gameClients == nullptr) return 0;
  int32_t score;
  std::memcpy(&score, SV_GameClientNum(clientNum) + kScoreOffset, sizeof(score));
  return score;
}

// A master that queries over IPv4 and IPv6 gets, in its second reply, the challenge of the other
// query as "challenge2".
void AnswerMasterChallenges(const netadr_t& from, const std::string& challenge, InfoMap& info) {
  for (MasterServer& master : SV_MasterServers()) {
    if (master.slot == 0) continue;
    Net::ResolvedAddresses resolved = Net::GetResolved(master.slot);
    if (!NET_CompareBaseAdr(resolved.ipv4, from) && !NET_CompareBaseAdr(resolved.ipv6, from)) {
      continue;
    }
    // An IPv4 query with token A stores A; an IPv6 query with B then gets A as challenge2 and
    // stores B. The old challenge must be read before it is overwritten. A repeat over the same
    // family merely replaces it.
    bool otherFamily = (master.type == NA_IP || master.type == NA_IP6) && master.type != from.type;
    if (otherFamily) info["challenge2"] = master.challenge;
    master.type = from.type;
    master.challenge = challenge;
    if (otherFamily) return;
  }
}

}  // namespace

void SVC_Status(const netadr_t& from, const Cmd::Args& args) {
  InfoMap info;
  for (const auto& [name, record] : Cvar::GetCvarMap()) {
    if (record->flags & Cvar::SERVERINFO) info[name] = record->value;
  }
  // Set after the cvars, so the token wins over a cvar of the same name.
  if (HasEchoToken(args)) info["challenge"] = args.Argv(1);

  std::string players;
  for (int i = 0; i < SV_MaxClients(); ++i) {
    const client_t& client = SV_Client(i);
    if (client.state < CS_CONNECTED) continue;
    players += Str::Format("%i %i \"%s\"\n", Score(i), client.ping, client.name);
  }
  Net::OutOfBandPrint(NS_SERVER, from, "statusResponse\n%s\n%s", InfoMapToString(info), players);
}

void SVC_Info(const netadr_t& from, const Cmd::Args& args) {
  const int maxClients = SV_MaxClients();
  const int privateSlots = sv_privateClients.Get();
  int privateCount = 0;
  int humans = 0;
  int bots = 0;
  for (int i = 0; i < maxClients; ++i) {
    const client_t& client = SV_Client(i);
    if (client.state < CS_CONNECTED) continue;
    // Tested before the bot check, so a bot in a private slot is reported under clients.
    if (i < privateSlots) {
      ++privateCount;
    } else if (SV_IsActiveBot(client)) {
      ++bots;
    } else {
      ++humans;
    }
  }

  InfoMap info;
  if (HasEchoToken(args)) {
    info["challenge"] = args.Argv(1);
    AnswerMasterChallenges(from, args.Argv(1), info);
  }
  info["protocol"] = std::to_string(kProtocolVersion);
  info["hostname"] = Cvar_VariableString("sv_hostname");
  info["serverload"] = std::to_string(svs.serverLoad);
  info["mapname"] = Cvar_VariableString("mapname");
  info["clients"] = std::to_string(privateCount + humans);
  info["bots"] = std::to_string(bots);
  // Empty private slots are left out: with 20 slots, 4 private and 2 of those taken, this gives 2
  // + 16 = 18. The floor of 0 covers an sv_privateClients above the slot count.
  info["sv_maxclients"] = std::to_string(privateCount + std::max(0, maxClients - privateSlots));
  std::string stats = Cvar_VariableString("sv_statsURL");
  if (!stats.empty()) info["stats"] = stats;
  info["gamename"] = kGameName;
  Net::OutOfBandPrint(NS_SERVER, from, "infoResponse\n%s", InfoMapToString(info));
}
