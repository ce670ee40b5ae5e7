// The sgame's own system calls (major 0). Everything the module sends is checked before use: the
// module is the less trusted side.
#include <ctime>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Md5.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Configstrings.h"
#include "engine/server/GameVM.h"
#include "engine/server/KeyChallenge.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/Server.h"
#include "engine/server/ServerState.h"
#include "engine/server/cm/CollisionModel.h"

namespace {

// Largest text buffer a module may ask for.
constexpr int32_t kMaxReplyBuffer = 1 << 16;
constexpr int32_t kBotRate = 16384;
// Both special numbers are negative, so they can never clash with a slot number, which counts from
// 0.
constexpr int kSendServerCommandToAll = -1;
constexpr int kPrintTranslatedOnConsole = -2;

// The text cut to a buffer of size bytes with its terminator.
std::string CutToBuffer(std::string_view text, int32_t size) {
  // Needs size to be at least 1, so callers check it first: a size of 0 would turn into a huge
  // count and return the whole text. With size 8 at most 7 characters are kept, and with size 1
  // the result is empty.
  return std::string(text.substr(0, std::size_t(size - 1)));
}

// The upper bound is exclusive. Callers treat a failed check in two ways: DropClient and
// SendServerCommand ignore the message, while the calls that must return a client's data raise a
// drop.
bool ValidSlot(int32_t clientNum) { return clientNum >= 0 && clientNum < SV_MaxClients(); }

// Where the bot navigation debug-draw bytes go; null drops them.
void (*botDebugDrawCallback)(std::vector<uint8_t>& data) = nullptr;

// Takes the lowest free slot and makes it active at once, with no connection steps in between.
// Returns -1 when no slot is free, and the module receives that number as it is.
int32_t AllocateBotSlot() {
  // Slot 0 is never given to a bot, and neither are the slots reserved by sv_privateClients. With
  // that cvar at 4 and 24 slots, the search covers 4 to 23; with the cvar at 0 or missing, it
  // starts at 1.
  int first = std::max(1, Cvar_FindVar("sv_privateClients") != nullptr
                              ? Cvar_FindVar("sv_privateClients")->integer
                              : 0);
  for (int i = first; i < SV_MaxClients(); ++i) {
    client_t& client = SV_Client(i);
    if (client.state != CS_FREE) continue;
    SV_AttachGentity(client);
    client.state = CS_ACTIVE;
    // A bot sends no packets, so the time is set here and refreshed each time the module asks for
    // its console messages.
    client.lastPacketTime = svs.time;
    client.netchan.remoteAddress.type = NA_BOT;
    client.rate = kBotRate;
    return i;
  }
  return -1;
}

}  // namespace

// Replaces the earlier callback, as only one is held. Passing null turns the output off again.
void SV_SetBotDebugDrawCallback(void (*callback)(std::vector<uint8_t>& data)) {
  botDebugDrawCallback = callback;
}

// Handles the calls that Syscall finds to have major number 0. HandleMsg decodes the arguments for
// each lambda, and the lambda's non-const reference parameters carry the results back. Sys::Drop
// does not return, so the code after a check may rely on what was checked. Buffer sizes are
// checked before CutToBuffer or an allocation uses them.
void GameVM::HostSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  switch (minor) {
    case SGame::LocateGameDataMsg::id:
      channel.HandleMsg<SGame::LocateGameDataMsg>(
          reader, [this](IPC::Descriptor& handle, int32_t numEntities, int32_t entitySize,
                         int32_t playerStateSize) {
            if (handle.tag != IPC::kSharedMemoryTag) {
              Sys::Drop("SV_LocateGameData: not a shared memory handle");
            }
            // Mapped at the size the module claims only after checking the object holds it.
            gameData_ = IPC::SharedMemory::Map(std::move(handle.fd), handle.size);
            // Must follow the mapping, because LocateGameData measures the claimed layout against
            // the size of gameData_ and points the server state into it.
            LocateGameData(numEntities, entitySize, playerStateSize);
          });
      break;
    case SGame::LocateGameDataAgainMsg::id:
      channel.HandleMsg<SGame::LocateGameDataAgainMsg>(
          reader, [this](int32_t numEntities, int32_t entitySize, int32_t playerStateSize) {
            // Carries no handle: the region mapped by an earlier LocateGameData message is laid
            // out anew with these sizes. If nothing is mapped, LocateGameData drops.
            LocateGameData(numEntities, entitySize, playerStateSize);
          });
      break;
    case SGame::AdjustAreaPortalStateMsg::id:
      channel.HandleMsg<SGame::AdjustAreaPortalStateMsg>(reader, [](int32_t number, bool open) {
        // SV_GentityNum drops on a number out of range and also while no game data is located, so
        // no separate check is needed here. Each area number is then read once into a local before
        // the call.
        const sgameEntity_t* entity = SV_GentityNum(number);
        int32_t area1 = entity->areaNum;
        int32_t area2 = entity->areaNum2;
        CM_AdjustAreaPortalState(area1, area2, open);
      });
      break;
    case SGame::DropClientMsg::id:
      channel.HandleMsg<SGame::DropClientMsg>(
          reader, [](int32_t clientNum, const std::string& reason) {
            // An invalid number is passed over without an error, so a late or mistaken request
            // does not end the game.
            if (ValidSlot(clientNum))
              SV_DropClientUnlessZombie(SV_Client(clientNum), reason.c_str());
          });
      break;
    case SGame::SendServerCommandMsg::id:
      channel.HandleMsg<SGame::SendServerCommandMsg>(
          reader, [](int32_t clientNum, const std::string& text) {
            if (clientNum == kSendServerCommandToAll) {
              // The text goes in as an argument to "%s" and not as the format itself, so a percent
              // sign in the module's text stays an ordinary character.
              SV_SendServerCommand(nullptr, "%s", text);
            } else if (clientNum == kPrintTranslatedOnConsole) {
              SV_PrintTranslatedCommand(text);
            } else if (ValidSlot(clientNum)) {
              SV_SendServerCommand(&SV_Client(clientNum), "%s", text);
            }
          });
      break;
    case SGame::SetConfigStringMsg::id:
      channel.HandleMsg<SGame::SetConfigStringMsg>(
          reader,
          [](int32_t index, const std::string& text) { SV_SetConfigstring(index, text.c_str()); });
      break;
    case SGame::GetConfigStringMsg::id:
      channel.HandleMsg<SGame::GetConfigStringMsg>(
          reader, [](int32_t index, int32_t size, std::string& text) {
            if (size < 1 || size > kMaxReplyBuffer) {
              Sys::Drop("SV_GetConfigstring: bufferSize == %i", size);
            }
            // The index goes straight into the sv.configstrings array below, so both ends of the
            // range have to be checked here.
            if (index < 0 || index >= kMaxConfigstrings) {
              Sys::Drop("SV_GetConfigstring: bad index %i", index);
            }
            text = CutToBuffer(sv.configstrings[std::size_t(index)], size);
          });
      break;
    case SGame::LinkEntityMsg::id:
      // Linking asks for no work from the engine. The case still has to exist, as the call would
      // otherwise reach the default branch and drop; the check makes sure the message holds no
      // leftover data.
      reader.CheckEndRead();
      break;
    case SGame::SetUserinfoMsg::id:
      channel.HandleMsg<SGame::SetUserinfoMsg>(reader,
                                               [](int32_t clientNum, const std::string& text) {
                                                 SV_SetUserinfo(clientNum, text.c_str());
                                               });
      break;
    case SGame::GetUserinfoMsg::id:
      channel.HandleMsg<SGame::GetUserinfoMsg>(
          reader, [](int32_t clientNum, int32_t size, std::string& text) {
            if (size < 1 || size > kMaxReplyBuffer) {
              Sys::Drop("SV_GetUserinfo: bufferSize == %i", size);
            }
            if (!ValidSlot(clientNum)) Sys::Drop("SV_GetUserinfo: bad index %i", clientNum);
            text = CutToBuffer(SV_Client(clientNum).userinfo, size);
          });
      break;
    case SGame::GetServerinfoMsg::id:
      channel.HandleMsg<SGame::GetServerinfoMsg>(reader, [](int32_t size, std::string& text) {
        if (size < 1 || size > kMaxReplyBuffer) {
          Sys::Drop("SV_GetServerinfo: bufferSize == %i", size);
        }
        // The cut goes by length alone, so a small buffer may end the info string in the middle of
        // a key or value.
        text = CutToBuffer(Cvar_BuildInfoString(Cvar::SERVERINFO, false), size);
      });
      break;
    case SGame::GetUsercmdMsg::id:
      channel.HandleMsg<SGame::GetUsercmdMsg>(reader, [](int32_t clientNum, usercmd_t& cmd) {
        if (!ValidSlot(clientNum)) Sys::Drop("SV_GetUsercmd: bad clientNum:%i", clientNum);
        cmd = SV_Client(clientNum).lastUsercmd;
      });
      break;
    case SGame::GetEntityTokenMsg::id:
      channel.HandleMsg<SGame::GetEntityTokenMsg>(reader, [](bool& more, std::string& token) {
        // Each call takes one word and moves the shared parse position on; GameVM::Init sets that
        // position back to the start of the map's entity text. The parse must come before the line
        // below, which looks at the moved position. The module is told to stop only when the
        // position is null and the word is empty, so a last word is still delivered, and an empty
        // word midway does not end the reading.
        token = COM_ParseWord(&sv.entityParsePoint, true);
        more = sv.entityParsePoint != nullptr || !token.empty();
      });
      break;
    case SGame::GenFingerprintMsg::id:
      channel.HandleMsg<SGame::GenFingerprintMsg>(
          reader, [](const std::string& publicKey, int32_t& result, std::string& cleartext,
                     std::string& ciphertext) {
            KeyChallenge challenge = SV_GenerateKeyChallenge(publicKey);
            result = challenge.result;
            cleartext = std::move(challenge.cleartext);
            ciphertext = std::move(challenge.ciphertext);
          });
      break;
    case SGame::Md5Msg::id:
      channel.HandleMsg<SGame::Md5Msg>(reader, [](int32_t length, const std::vector<uint8_t>& data,
                                                  int32_t size, std::string& digest) {
        // The length may be smaller than the data sent, in which case only the first part is
        // hashed. The negative test comes first, because the cast would turn a negative length
        // into a huge one.
        if (length < 0 || std::size_t(length) > data.size()) {
          Sys::Drop("SV_GenerateMD5: bad length %i", length);
        }
        if (size < 1 || size > kMaxReplyBuffer) Sys::Drop("SV_GenerateMD5: size == %i", size);
        // Room for the 32 hex digits of an MD5 digest and the terminator. The module needs a size
        // of 33 to get the whole digest; a size of 17 gives the first 16 digits.
        char text[33] = {};
        Com_MD5HexString(data.data(), std::size_t(length), text, sizeof(text));
        digest = CutToBuffer(text, size);
      });
      break;
    case SGame::GetPlayerPubkeyMsg::id:
      channel.HandleMsg<SGame::GetPlayerPubkeyMsg>(
          reader, [](int32_t clientNum, int32_t size, std::string& key) {
            if (size < 1 || size > kMaxReplyBuffer) {
              Sys::Drop("SV_GetPlayerPubkey: size == %i", size);
            }
            if (!ValidSlot(clientNum)) Sys::Drop("SV_GetPlayerPubkey: bad clientNum %i", clientNum);
            key = CutToBuffer(SV_Client(clientNum).pubkey, size);
          });
      break;
    case SGame::GetTimeStringMsg::id:
      channel.HandleMsg<SGame::GetTimeStringMsg>(
          reader, [](int32_t size, const std::string& format, int32_t sec, int32_t min,
                     int32_t hour, int32_t mday, int32_t mon, int32_t year, int32_t wday,
                     int32_t yday, int32_t isdst, std::string& text) {
            if (size < 1 || size > kMaxReplyBuffer) {
              Sys::Drop("SV_GetTimeString: size == %i", size);
            }
            // The fields are passed on unchanged, so the module has to use the C library's
            // conventions: months count from 0 and years from 1900. March 2024 is mon 2 and year
            // 124.
            std::tm time = {};
            time.tm_sec = sec;
            time.tm_min = min;
            time.tm_hour = hour;
            time.tm_mday = mday;
            time.tm_mon = mon;
            time.tm_year = year;
            time.tm_wday = wday;
            time.tm_yday = yday;
            time.tm_isdst = isdst;
            std::vector<char> buffer(std::size_t(size), '\0');
        // The module's own format, as the C library's strftime takes it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::size_t written =
                std::strftime(buffer.data(), buffer.size(), format.c_str(), &time);
#pragma GCC diagnostic pop
            // strftime returns 0 when the result and its terminator do not fit, so the module then
            // gets an empty text and not a shortened one.
            text.assign(buffer.data(), written);
          });
      break;
    case SGame::BotAllocateClientMsg::id:
      channel.HandleMsg<SGame::BotAllocateClientMsg>(
          reader, [](int32_t& clientNum) { clientNum = AllocateBotSlot(); });
      break;
    case SGame::BotFreeClientMsg::id:
      channel.HandleMsg<SGame::BotFreeClientMsg>(
          reader, [](int32_t clientNum) { SV_BotFreeClient(clientNum); });
      break;
    case SGame::BotGetConsoleMessageMsg::id:
      channel.HandleMsg<SGame::BotGetConsoleMessageMsg>(
          reader, [](int32_t clientNum, int32_t size, int32_t& result, std::string& text) {
            if (!ValidSlot(clientNum)) {
              Sys::Drop("SV_BotGetConsoleMessage: bad clientNum %i", clientNum);
            }
            if (size < 1 || size > kMaxReplyBuffer) {
              Sys::Drop("SV_BotGetConsoleMessage: size == %i", size);
            }
            client_t& client = SV_Client(clientNum);
            client.lastPacketTime = svs.time;
            result = 0;
            // Equal numbers mean that nothing is waiting. Otherwise each call acknowledges and
            // returns one command, oldest first: with 5 acknowledged and 7 sent, two calls fetch
            // commands 6 and 7, and the third leaves the result at 0.
            if (client.reliableAcknowledge == client.reliableSequence) return;
            client.reliableAcknowledge++;
            // The commands lie in a ring, and the mask picks the slot, which works only while
            // kMaxReliableCommands is a power of two. In a ring of 64, command 65 would lie in
            // slot 1.
            const char* command =
                client.reliableCommands[client.reliableAcknowledge & (kMaxReliableCommands - 1)];
            // An empty command is already acknowledged by now, so it is skipped for good, although
            // this call reports no message.
            if (command[0] == '\0') return;
            result = 1;
            text = CutToBuffer(command, size);
          });
      break;
    case SGame::BotDebugDrawMsg::id:
      channel.HandleMsg<SGame::BotDebugDrawMsg>(reader, [](std::vector<uint8_t>& buffer) {
        if (botDebugDrawCallback != nullptr) botDebugDrawCallback(buffer);
      });
      break;
    default:
      // An unknown number means that module and engine disagree on the interface, so the call is
      // refused and not ignored.
      Sys::Drop("Bad game system trap: %d", minor);
  }
}
