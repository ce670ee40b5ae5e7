#include "engine/client/tests/ClientTestSupport.h"

#include <filesystem>

#include "engine/audio/Audio.h"
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/FrameState.h"
#include "engine/core/Hunk.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace ClientTest {
namespace {

const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

int nextShader = 1;

void Record(std::string call) { RendererCalls().push_back(std::move(call)); }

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
  return nextShader++;
}

font_t* RegisterFont(const char* name, int pointSize) {
  Record(Str::Format("RegisterFont %s %i", name, pointSize));
  return nullptr;
}

// Frames are not recorded: every client frame has one.
void BeginFrame() {}
void EndFrame(int* frontEndMsec, int* backEndMsec) {
  if (frontEndMsec != nullptr) *frontEndMsec = 0;
  if (backEndMsec != nullptr) *backEndMsec = 0;
}

void UnregisterFont(font_t* font) {
  Record(font == nullptr ? "UnregisterFont all" : "UnregisterFont");
}

// Everything the process needs once: what the engine's start-up registers, and the client.
void InitializeOnce(const std::string& home) {
  static bool initialized = false;
  if (initialized) return;
  initialized = true;
  Hunk_Init();
  sv_running = Cvar_Get("sv_running", "0", Cvar::READ_ONLY);
  cl_running = Cvar_Get("cl_running", "0", Cvar::READ_ONLY);
  Cvar::SetValue("net_qport", std::to_string(kQport));
  // Sockets of the system's choosing on loopback: test programs run side by side.
  for (const char* setting : {"net_port", "net_port6"}) Cvar_Set(setting, "0");
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_ip6", "::1");
  std::filesystem::copy_file(CORVEX_BINARY_DIR "/test-pubkey", home + "/pubkey");
  CL_Init();
  SV_SetMapLoadingCallback(CL_MapLoading);
}

}  // namespace

std::vector<std::string>& RendererCalls() {
  static std::vector<std::string> calls;
  return calls;
}

ClientFixture::ClientFixture() {
  VMTest::InstallLibrary(lib_ + "/cgame-native-dll.so", VMTest::BuiltFile("cgame-native-dll.so"));
  Cvar::SetValue("vm.cgame.type", std::to_string(kModuleThread));
  const std::string basePak = root_ + "/paks/brindlemarch_0.55.2.cvkdir";
  std::filesystem::create_directories(basePak + "/sound");
  VMTest::WriteFile(basePak + "/sound/null.wav", AudioTest::SilentWav(), false);
  FS::RefreshPaks();
  FS_LoadBasePak();
  InitializeOnce(home_);
  RendererCalls().clear();
  CL_StartSubsystems();
}

ClientFixture::~ClientFixture() {
  Guarded([] { CL_Disconnect(true); });
  CL_ShutdownAndClearHunk();
  // As the client's shutdown: audio goes before the static objects it uses.
  Audio::Shutdown();
  SV_Shutdown("test over");
  CL_ClearStatic();
  Cvar_Set("com_errorMessage", "");
}

void ClientFixture::StartMap() { ServerTest::RunCommand("map local"); }

void ClientFixture::DeliverPackets() {
  static OwnedMessage packet(Net::kNetchanReceiveSize);
  netadr_t from{};
  msg_t& message = packet.message;
  for (;;) {
    MSG_Init(&message, packet.storage.data(), int(packet.storage.size()));
    if (!NET_GetPacket(&from, &message)) break;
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
    if (SV_Running()) SV_PacketEvent(from, &message);
  }
}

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
    drops_.push_back(again.message());
  }
  CL_ShutdownAndClearHunk();
  if (drop.is_error()) Cvar_Set("com_errorMessage", ("^3" + drop.message()).c_str());
  CL_StartSubsystems();
}

}  // namespace ClientTest

// The renderer of these tests.
const refexport_t* GetRefAPI() {
  static const refexport_t exports{.Shutdown = ClientTest::Shutdown,
                                   .BeginRegistration = ClientTest::BeginRegistration,
                                   .EndRegistration = ClientTest::EndRegistration,
                                   .SetBotDebugDrawStream = ClientTest::SetBotDebugDrawStream,
                                   .BeginFrame = ClientTest::BeginFrame,
                                   .EndFrame = ClientTest::EndFrame,
                                   .RegisterShader = ClientTest::RegisterShader,
                                   .RegisterFont = ClientTest::RegisterFont,
                                   .UnregisterFont = ClientTest::UnregisterFont};
  return &exports;
}

void R_SetInputHooks(const RendererInputHooks&) {}
