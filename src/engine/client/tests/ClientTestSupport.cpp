/*
 * Runs the client and a server in one process against a fake renderer, whose entry points write
 * most of their calls to a shared list for tests to compare. GetRefAPI hands these functions to
 * the client, and Script() supplies the answers a test wants. The fixture starts the subsystems,
 * moves packets and frames by hand, and stops everything again. A drop thrown in a guarded step is
 * kept in drops_ and then handled as the application would. Process-wide set-up happens once,
 * while the call list and script start empty for each fixture.
 */
#include "engine/client/tests/ClientTestSupport.h"

#include <filesystem>

#include "engine/audio/Audio.h"
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/tests/SceneRecorder.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/FrameState.h"
#include "engine/core/Hunk.h"
#include "engine/core/String.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/VideoFrames.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace ClientTest {
namespace {

// Evaluated during static initialisation, so the null output is chosen before a fixture starts
// audio.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

int nextShader = 1;
// The frame counters are not reset between fixtures, so a test has to compare differences, not
// totals.
int begunFrames = 0;
int endedFrames = 0;
std::size_t nextToken = 0;

void Record(std::string call) {
  // On request, each call also notes whether the module was allowed synchronous messages at that
  // moment, so a test can check when a call arrives as well as its order.
  if (Script().recordPermission) call += cgvm.SyncMessagesAllowed() ? " sync" : " async";
  RendererCalls().push_back(std::move(call));
}

void Shutdown(bool destroyWindow) { Record(Str::Format("Shutdown %i", int(destroyWindow))); }

// A start begins the registry anew, as the renderer's does.
bool BeginRegistration(GLConfig* config, GLConfigExt*) {
  Record("BeginRegistration");
  nextShader = 1;
  *config = GLConfig{};
  config->vidWidth = kScreenWidth;
  config->vidHeight = kScreenHeight;
  return true;
}

void EndRegistration() { Record("EndRegistration"); }

void SetBotDebugDrawStream(std::vector<uint8_t>& data) { data = {}; }

qhandle_t RegisterShader(const char* name, int flags) {
  Record(Str::Format("RegisterShader %s %i", name, flags));
  // The handle depends on order alone: the same name registered twice gets two different handles.
  return nextShader++;
}

font_t* RegisterFont(const char* name, int pointSize) {
  Record(Str::Format("RegisterFont %s %i", name, pointSize));
  // Null is the answer of a renderer that could not load the font, which keeps the client on its
  // bitmap font.
  return nullptr;
}

// Frames are counted, not recorded: every client frame has one.
void BeginFrame() { ++begunFrames; }
void EndFrame(int* frontEndMsec, int* backEndMsec) {
  ++endedFrames;
  // The two times differ, so that swapped pointers would show. Both pointers are null while
  // com_speeds is 0.
  if (frontEndMsec != nullptr) *frontEndMsec = 1;
  if (backEndMsec != nullptr) *backEndMsec = 2;
}

qhandle_t RegisterModel(const char* name) {
  Record(Str::Format("RegisterModel %s", name));
  const std::vector<std::string>& models = Script().models;
  // A model's handle is its place in the script's list plus one: the second name gives 2. A name
  // that is not listed gives 0.
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i] == name) return qhandle_t(i + 1);
  }
  return 0;
}

qhandle_t RegisterSkin(const char* name) {
  Record(Str::Format("RegisterSkin %s", name));
  return 0;
}

void SetWorldVisData(const uint8_t* vis) {
  Record(vis == nullptr ? "SetWorldVisData none" : "SetWorldVisData rows");
}

void LoadWorld(const char* name) {
  Record(Str::Format("LoadWorld %s", name));
  // Rewound before the callback, so that the entity text starts over even when the callback
  // throws.
  nextToken = 0;
  if (Script().onLoadWorld) Script().onLoadWorld();
}

bool GetEntityToken(char* buffer, int size) {
  const std::vector<std::string>& tokens = Script().entityTokens;
  if (nextToken >= tokens.size()) {
    // The end is an empty token together with false. The terminator is written without a look at
    // the size, so the buffer must hold at least one byte.
    buffer[0] = '\0';
    return false;
  }
  T_strncpyz(buffer, tokens[nextToken++].c_str(), size);
  return true;
}

void ModelBounds(qhandle_t model, float* mins, float* maxs) {
  Record(Str::Format("ModelBounds %i", model));
  // Each axis gets its own extent, -1 to 1, -2 to 2 and -3 to 3, so that mixed-up axes or bounds
  // show in a test.
  for (int i = 0; i < 3; ++i) {
    mins[i] = -float(i + 1);
    maxs[i] = float(i + 1);
  }
}

void RemapShader(const char* oldShader, const char* newShader, const char* timeOffset) {
  Record(Str::Format("RemapShader %s %s %s", oldShader, newShader, timeOffset));
}

void SetWhenTokens(const char* tokens) { Record(Str::Format("SetWhenTokens %s", tokens)); }

qhandle_t RegisterAnimation(const char* name) {
  Record(Str::Format("RegisterAnimation %s", name));
  return 7;
}

// The answers are computed from the handle, which proves that it arrived intact: animation 7 has
// 70 frames at a rate of 14.
int AnimNumFrames(qhandle_t animation) { return animation * 10; }
int AnimFrameRate(qhandle_t animation) { return animation * 2; }

qhandle_t RegisterVisTest() {
  Record("RegisterVisTest");
  return 3;
}

// The handle 3 given out above yields 0.75, a fraction that a float holds exactly.
float CheckVisibility(qhandle_t visTest) { return float(visTest) / 4; }

// Width and height use different factors, so texture 9 measures 18 by 27 and a swap would be
// noticed.
void GetTextureSize(int texture, int* width, int* height) {
  *width = texture * 2;
  *height = texture * 3;
}

qhandle_t GenerateTexture(const uint8_t*, std::size_t, int width, int height) {
  Record(Str::Format("GenerateTexture %i %i", width, height));
  return 9;
}

void TakeVideoFrame(int width, int height, uint8_t*, uint8_t*, bool motionJpeg) {
  Record(Str::Format("TakeVideoFrame %i %i %i", width, height, int(motionJpeg)));
}

void UnregisterFont(font_t* font) {
  // A null font stands for all of them, as in "vid_restart"; the two cases are recorded under
  // different texts.
  Record(font == nullptr ? "UnregisterFont all" : "UnregisterFont");
}

// Everything the process needs once: what the engine's start-up registers, and the client.
void InitializeOnce(const std::string& home) {
  static bool initialized = false;
  if (initialized) return;
  initialized = true;
  Hunk_Init();
  // Registered before the client's initialisation, as CL_StartSubsystems does nothing while the
  // cl_running pointer is null.
  sv_running = Cvar_Get("sv_running", "0", Cvar::READ_ONLY);
  cl_running = Cvar_Get("cl_running", "0", Cvar::READ_ONLY);
  Cvar::SetValue("net_qport", std::to_string(kQport));
  // Sockets of the system's choosing on loopback: test programs run side by side.
  for (const char* setting : {"net_port", "net_port6"}) Cvar_Set(setting, "0");
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_ip6", "::1");
  // This form of copy_file throws when the target exists. It runs once, into the home directory of
  // the first fixture.
  std::filesystem::copy_file(CORVEX_BINARY_DIR "/test-pubkey", home + "/pubkey");
  CL_Init();
  // Lets the server call the client in the same process when it begins to load a map.
  SV_SetMapLoadingCallback(CL_MapLoading);
}

}  // namespace

std::vector<std::string>& RendererCalls() {
  // A local static exists from its first use on, whatever the order in which other files' static
  // objects are built.
  static std::vector<std::string> calls;
  return calls;
}

RendererScript& Script() {
  static RendererScript script;
  return script;
}

int BegunFrames() { return begunFrames; }
int EndedFrames() { return endedFrames; }

// The module library and the base package have to be on disk before the client starts, so they are
// written first and the package list is refreshed after.
ClientFixture::ClientFixture() {
  VMTest::InstallLibrary(lib_ + "/cgame-native-dll.so", VMTest::BuiltFile("cgame-native-dll.so"));
  Cvar::SetValue("vm.cgame.type", std::to_string(kModuleThread));
  const std::string basePak = root_ + "/paks/brindlemarch_0.55.2.cvkdir";
  std::filesystem::create_directories(basePak + "/sound");
  VMTest::WriteFile(basePak + "/sound/null.wav", AudioTest::SilentWav(), false);
  FS::RefreshPaks();
  FS_LoadBasePak();
  InitializeOnce(home_);
  // Emptied after the one-time set-up and before the start, so that a test finds exactly the calls
  // of the start in the list.
  RendererCalls().clear();
  Script() = {};
  CL_StartSubsystems();
}

ClientFixture::~ClientFixture() {
  // A drop that escaped a destructor would end the process, so the disconnect runs guarded.
  Guarded([] { CL_Disconnect(true); });
  CL_ShutdownAndClearHunk();
  // As the client's shutdown: audio goes before the static objects it uses.
  Audio::Shutdown();
  SV_Shutdown("test over");
  CL_ClearStatic();
  Cvar_Set("com_errorMessage", "");
}

void ClientFixture::StartMap() { ServerTest::RunCommand("devmap local"); }

// Empties three queues in turn: the sockets, the loopback packets for the client, and those for
// the server. Replies sent to a queue that is already drained wait for the next call.
void ClientFixture::DeliverPackets() {
  // One buffer serves every packet, so the message is set up anew before each read, and a handler
  // must be done with it when it returns.
  static OwnedMessage packet(Net::kNetchanReceiveSize);
  netadr_t from{};
  msg_t& message = packet.message;
  for (;;) {
    MSG_Init(&message, packet.storage.data(), int(packet.storage.size()));
    if (!NET_GetPacket(&from, &message)) break;
    // Both ends share the process's sockets, so a packet from the network goes to the server while
    // one runs and to the client otherwise.
    if (SV_Running()) {
      SV_PacketEvent(from, &message);
    } else {
      CL_PacketEvent(from, &message);
    }
  }
  for (;;) {
    MSG_Init(&message, packet.storage.data(), int(packet.storage.size()));
    if (!NET_GetLoopPacket(NS_CLIENT, &from, &message)) break;
    CL_PacketEvent(from, &message);
  }
  for (;;) {
    MSG_Init(&message, packet.storage.data(), int(packet.storage.size()));
    if (!NET_GetLoopPacket(NS_SERVER, &from, &message)) break;
    // The queue is drained even while no server runs, so that old packets do not reach a server
    // started later.
    if (SV_Running()) SV_PacketEvent(from, &message);
  }
}

// One frame in a fixed order: packets, queued commands, the clock, the server, then packets again,
// so that the client sees in the same frame what the server has just sent. A drop in one step
// skips the rest of the frame.
void ClientFixture::Frame(int msec) {
  Guarded([&] {
    DeliverPackets();
    Cmd::ExecuteQueuedCommands();
    com_frameTime += msec;
    SV_Frame(msec);
    DeliverPackets();
    CL_Frame(msec);
  });
}

// The condition is tested before each frame and once more after the last. If it already holds, no
// frame runs; with a limit of 0 it is tested just once.
bool ClientFixture::FramesUntil(const std::function<bool()>& condition, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (condition()) return true;
    Frame();
  }
  return condition();
}

void ClientFixture::Execute(const std::string& line) {
  Guarded([&] { Cmd::ExecuteCommandLine(line, false); });
}

// Only drops are caught here. Other exceptions pass through to the test framework and fail the
// test.
void ClientFixture::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const Sys::DropErr& drop) {
    drops_.push_back(drop.message());
    Sys::ForgetDrops();
    HandleDrop(drop);
  }
}

// As the application's drop handling.
void ClientFixture::HandleDrop(const Sys::DropErr& drop) {
  FS::PakPath::ClearPaks();
  FS_LoadBasePak();
  SV_Shutdown(Str::Format("Server %s: %s", drop.is_error() ? "crashed" : "shutdown", drop.message())
                  .c_str());
  try {
    CL_Disconnect(true);
  } catch (const Sys::DropErr& again) {
    // A second drop during the clean-up is noted but not handled again, which keeps the handling
    // from calling itself without end.
    drops_.push_back(again.message());
  }
  CL_ShutdownAndClearHunk();
  // Only an error leaves a message behind; a drop that is a plain shutdown does not touch it.
  if (drop.is_error()) Cvar_Set("com_errorMessage", ("^3" + drop.message()).c_str());
  // The restart leaves a client with menus, so a test can go on running frames after a drop.
  CL_StartSubsystems();
}

}  // namespace ClientTest

// The renderer of these tests.
const refexport_t* GetRefAPI() {
  // The table is value-initialised, so an entry that is not set here or by the scene recorders is
  // null and must not be called. StartRenderer copies the table into re, and filling it again on a
  // later start writes the same pointers.
  static refexport_t exports{};
  exports.Shutdown = ClientTest::Shutdown;
  exports.BeginRegistration = ClientTest::BeginRegistration;
  exports.EndRegistration = ClientTest::EndRegistration;
  exports.SetBotDebugDrawStream = ClientTest::SetBotDebugDrawStream;
  exports.BeginFrame = ClientTest::BeginFrame;
  exports.EndFrame = ClientTest::EndFrame;
  exports.TakeVideoFrame = ClientTest::TakeVideoFrame;
  exports.RegisterShader = ClientTest::RegisterShader;
  exports.RegisterFont = ClientTest::RegisterFont;
  exports.UnregisterFont = ClientTest::UnregisterFont;
  exports.RegisterModel = ClientTest::RegisterModel;
  exports.RegisterSkin = ClientTest::RegisterSkin;
  exports.SetWorldVisData = ClientTest::SetWorldVisData;
  exports.LoadWorld = ClientTest::LoadWorld;
  exports.GetEntityToken = ClientTest::GetEntityToken;
  exports.ModelBounds = ClientTest::ModelBounds;
  exports.RegisterAnimation = ClientTest::RegisterAnimation;
  exports.AnimNumFrames = ClientTest::AnimNumFrames;
  exports.AnimFrameRate = ClientTest::AnimFrameRate;
  exports.RegisterVisTest = ClientTest::RegisterVisTest;
  exports.CheckVisibility = ClientTest::CheckVisibility;
  exports.GetTextureSize = ClientTest::GetTextureSize;
  exports.RemapShader = ClientTest::RemapShader;
  exports.SetWhenTokens = ClientTest::SetWhenTokens;
  exports.GenerateTexture = ClientTest::GenerateTexture;
  ClientTest::AddSceneRecorders(exports);
  return &exports;
}

// The client still links against these two functions; the fake renderer has no use for the hooks
// and ignores them.
void R_SetInputHooks(const RendererInputHooks&) {}
void R_SetVideoHooks(const RendererVideoHooks&) {}
