// The cgame module's own calls. Everything the module sends is checked before use: the module is
// the less trusted side.
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/BrowserCalls.h"
#include "engine/client/cgamecalls/BufferCalls.h"
#include "engine/client/cgamecalls/CGameCalls.h"
#include "engine/client/cgamecalls/KeyCalls.h"
#include "engine/client/cgamecalls/RendererQueries.h"
#include "engine/client/cgamecalls/SnapshotCalls.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/screen/Screen.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace {

using namespace CGame;

// The engine's side of minor 5: the snapshot is written from the client's ring.
using GetSnapshotReplyMsg = IPC::SyncMessage<Async<GetSnapshotMsg::id & 0xFFFF, int32_t>,
                                             IPC::Reply<CGameCalls::SnapshotReply>>;
// The module sends GetSnapshotMsg but the channel is given this type, so their ids must agree; the
// assertion stops the build if they part.
static_assert(GetSnapshotReplyMsg::id == GetSnapshotMsg::id);

// The module's console bit of the key catchers stays the engine's.
constexpr int kKeepCatchers = KEYCATCH_CONSOLE;
constexpr int kRGBABytes = 4;

// The world's visibility rows go along only when the collision model holds this very map: a
// remote server's map, or none, has rows of another map or none at all.
void LoadWorldMap(const std::string& name) {
  // An empty name means that no collision map is loaded. Without the test for it, a request for
  // "maps/.bsp" would count as the same map.
  const std::string& loaded = CM_LoadedMapName();
  // The module sends a path while the collision model keeps the bare name: with "plat23" loaded,
  // "maps/plat23.bsp" matches, in upper or lower case.
  const bool sameMap = !loaded.empty() && Str::IsIEqual(name, "maps/" + loaded + ".bsp");
  // Set before LoadWorld, so that the renderer loads the world with the rows that belong to it.
  // The null pointer matters too: it replaces the rows handed over for an earlier map.
  re.SetWorldVisData(sameMap ? cm.visibility : nullptr);
  re.LoadWorld(name.c_str());
}

int32_t GenerateTexture(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  // The pixel data must fill the image exactly at four bytes a pixel: 64 by 32 needs 8192 bytes.
  // With another length, or a side of zero or less, the module gets handle 0 and the renderer is
  // not called.
  if (width <= 0 || height <= 0 || int64_t(width) * height * kRGBABytes != int64_t(pixels.size())) {
    return 0;
  }
  return re.GenerateTexture(pixels.data(), pixels.size(), width, height);
}

// Snapshots, user commands, texts, the screen and the connection.
bool ClientCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  // A case hands the reader to the channel, which consumes the message; the default returns
  // without reading, so another group can still serve the minor.
  switch (minor) {
    case SendClientCommandMsg::id:
      // The command is only handed to the reliable command code here; the module gets no answer
      // about its delivery.
      channel.HandleMsg<SendClientCommandMsg>(
          reader, [](const std::string& command) { CL_AddReliableCommand(command.c_str()); });
      return true;
    case UpdateScreenMsg::id:
      channel.HandleMsg<UpdateScreenMsg>(reader, [] { SCR_UpdateScreen(); });
      return true;
    case GetCurrentSnapshotNumberMsg::id:
      channel.HandleMsg<GetCurrentSnapshotNumberMsg>(reader, [](int32_t& number, int32_t& time) {
        // Number and time are taken from the same snapshot in one call, so the module gets a
        // matching pair. The number is what it can then pass to GetSnapshotMsg.
        number = cl.snap.messageNum;
        time = cl.snap.serverTime;
      });
      return true;
    case GetSnapshotMsg::id:
      // Handled as the substitute type declared above, so the handler fills a SnapshotReply and
      // not the type the module's own message names.
      channel.HandleMsg<GetSnapshotReplyMsg>(
          reader,
          [](int32_t n, CGameCalls::SnapshotReply& reply) { reply = CGameCalls::GetSnapshot(n); });
      return true;
    case GetCurrentCmdNumberMsg::id:
      channel.HandleMsg<GetCurrentCmdNumberMsg>(reader,
                                                [](int32_t& number) { number = cl.cmdNumber; });
      return true;
    case GetUserCmdMsg::id:
      channel.HandleMsg<GetUserCmdMsg>(reader, [](int32_t n, bool& found, usercmd_t& cmd) {
        found = CGameCalls::GetUserCmd(n, cmd);
      });
      return true;
    case SetUserCmdValueMsg::id:
      channel.HandleMsg<SetUserCmdValueMsg>(reader,
                                            [](int32_t value, int32_t flags, float sensitivity) {
                                              // Only stored in the client state; no user command
                                              // is built here. Slot 0 holds the value and slot 1
                                              // the flags, and code that reads the array depends
                                              // on that order.
                                              cl.cgameUserCmdValues[0] = value;
                                              cl.cgameUserCmdValues[1] = flags;
                                              cl.cgameMouseScale = sensitivity;
                                            });
      return true;
    case GetEntityTokenMsg::id:
      channel.HandleMsg<GetEntityTokenMsg>(reader,
                                           [](int32_t size, bool& more, std::string& token) {
                                             // The flag and the token travel in one answer. The
                                             // size comes from the module and is passed on as it
                                             // came, so its limits are a matter for
                                             // GetEntityToken.
                                             more = CGameCalls::GetEntityToken(size, token);
                                           });
      return true;
    case QuoteStringMsg::id:
      channel.HandleMsg<QuoteStringMsg>(
          reader, [](int32_t size, const std::string& text, std::string& quoted) {
            quoted = CGameCalls::QuoteString(size, text);
          });
      return true;
    case SetBindingTeamMsg::id:
      // The cast turns a negative team into a very large one, -1 into 4294967295, so a single
      // upper bound is enough to tell it from a real team.
      channel.HandleMsg<SetBindingTeamMsg>(reader,
                                           [](int32_t team) { CL_SetBindingTeam(uint32_t(team)); });
      return true;
    case RegisterSoundMsg::id:
      channel.HandleMsg<RegisterSoundMsg>(
          reader, [](const std::string& name, int32_t& sfx) { sfx = Audio::RegisterSFX(name); });
      return true;
    case GetKeyCatcherMsg::id:
      // The mask is sent whole, with the console bit, so the module can change one bit of its own
      // and send the rest back.
      channel.HandleMsgKeepingPermission<GetKeyCatcherMsg>(
          reader, [](int32_t& catchers) { catchers = cls.keyCatchers; });
      return true;
    case SetKeyCatcherMsg::id:
      channel.HandleMsgKeepingPermission<SetKeyCatcherMsg>(reader, [](int32_t catchers) {
        // The console bit is taken from the current mask and the other bits from the module. If
        // the console is open and the module sends 0, the console bit alone remains; if it is
        // closed and the module sends that bit, the bit is ignored.
        cls.keyCatchers = (catchers & ~kKeepCatchers) | (cls.keyCatchers & kKeepCatchers);
      });
      return true;
    default:
      return false;
  }
}

// What reaches the renderer's export table.
bool RendererCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  // These cases call the export table directly, and handles and counts go back as the renderer
  // returns them. Queries that need their data converted are in RendererQueryCall.
  switch (minor) {
    case SetWhenTokensMsg::id:
      channel.HandleMsg<SetWhenTokensMsg>(
          reader, [](const std::string& tokens) { re.SetWhenTokens(tokens.c_str()); });
      return true;
    case LoadWorldMapMsg::id:
      channel.HandleMsg<LoadWorldMapMsg>(reader, LoadWorldMap);
      return true;
    case RegisterModelMsg::id:
      channel.HandleMsg<RegisterModelMsg>(reader, [](const std::string& name, int32_t& handle) {
        handle = re.RegisterModel(name.c_str());
      });
      return true;
    case RegisterSkinMsg::id:
      channel.HandleMsg<RegisterSkinMsg>(reader, [](const std::string& name, int32_t& handle) {
        handle = re.RegisterSkin(name.c_str());
      });
      return true;
    case RegisterShaderMsg::id:
      channel.HandleMsg<RegisterShaderMsg>(
          reader, [](const std::string& name, int32_t flags, int32_t& handle) {
            handle = re.RegisterShader(name.c_str(), flags);
          });
      return true;
    case ModelBoundsMsg::id:
      channel.HandleMsg<ModelBoundsMsg>(reader, [](int32_t model, Vec3& mins, Vec3& maxs) {
        // The renderer writes three floats through each pointer, straight into the vectors of the
        // answer.
        re.ModelBounds(model, mins.data(), maxs.data());
      });
      return true;
    case RemapShaderMsg::id:
      // The time offset stays text on its way through; turning it into a number is left to the
      // renderer.
      channel.HandleMsg<RemapShaderMsg>(
          reader, [](const std::string& oldName, const std::string& newName,
                     const std::string& timeOffset) {
            re.RemapShader(oldName.c_str(), newName.c_str(), timeOffset.c_str());
          });
      return true;
    case RegisterAnimationMsg::id:
      channel.HandleMsg<RegisterAnimationMsg>(reader, [](const std::string& name, int32_t& handle) {
        handle = re.RegisterAnimation(name.c_str());
      });
      return true;
    case AnimNumFramesMsg::id:
      channel.HandleMsg<AnimNumFramesMsg>(
          reader, [](int32_t animation, int32_t& frames) { frames = re.AnimNumFrames(animation); });
      return true;
    case AnimFrameRateMsg::id:
      channel.HandleMsg<AnimFrameRateMsg>(
          reader, [](int32_t animation, int32_t& rate) { rate = re.AnimFrameRate(animation); });
      return true;
    case RegisterVisTestMsg::id:
      channel.HandleMsg<RegisterVisTestMsg>(reader,
                                            [](int32_t& handle) { handle = re.RegisterVisTest(); });
      return true;
    case CheckVisibilityMsg::id:
      channel.HandleMsg<CheckVisibilityMsg>(
          reader, [](int32_t visTest, float& fraction) { fraction = re.CheckVisibility(visTest); });
      return true;
    case GetTextureSizeMsg::id:
      channel.HandleMsg<GetTextureSizeMsg>(reader,
                                           [](int32_t texture, int32_t& width, int32_t& height) {
                                             // Both sizes are written straight into the answer's
                                             // integers.
                                             re.GetTextureSize(texture, &width, &height);
                                           });
      return true;
    case GenerateTextureMsg::id:
      channel.HandleMsg<GenerateTextureMsg>(
          reader, [](const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                     int32_t& handle) { handle = GenerateTexture(pixels, width, height); });
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace CGameCalls {

void QVMSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  // The groups are asked in turn and the first that returns true ends the chain, so a message is
  // decoded once at most. A new group has to keep to the same contract: true after serving, false
  // with the reader unread.
  if (ClientCall(minor, reader, channel) || RendererCall(minor, reader, channel) ||
      CGameCalls::RendererQueryCall(minor, reader, channel) ||
      CGameCalls::KeyCall(minor, reader, channel) ||
      CGameCalls::BrowserCall(minor, reader, channel)) {
    return;
  }
  // Reached only when no group knew the minor. The module and the engine then disagree about the
  // interface, and the call cannot be skipped, as the module may be waiting for an answer.
  Sys::Drop("Bad CGame QVM syscall minor number: %d", minor);
}

}  // namespace CGameCalls

void CL_InstallCGameCalls() {
  // The first handler takes the module's own calls and gets a channel to answer through; the
  // second takes command buffer records, which have no answer.
  cgvm.SetCallHandlers({CGameCalls::QVMSyscall, CGameCalls::BufferCommand});
}
