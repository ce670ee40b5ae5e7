// The client in the test's own process, without a window: a renderer table that records what it is
// asked, the test game's cgame module as a library, OpenAL Soft's null backend, the build's
// identity key, and a listen server of the same process to play on. Frames run as the engine's
// frame runs them, and a drop is handled as the application handles it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/client/Client.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/server/tests/ServerTestSupport.h"
#include "engine/vm/tests/ModuleTestSupport.h"

namespace ClientTest {

constexpr int kFrameMsec = 8;
// Frames a connection of the test's own process reaches the game in, with room to spare for the
// sanitizers and emulation.
constexpr int kMaxFrames = 3000;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kQport = 0x1234;

// What the renderer table was asked since the last Clear, one text per call ("RegisterShader
// white 4").
std::vector<std::string>& RendererCalls();
// The renderer's answers to the cgame module: the world's entity text as tokens, the models
// RegisterModel knows (their handles count from 1), and whether each call records the module
// channel's permission of synchronous messages (" sync" or " async" appended).
struct RendererScript {
  std::vector<std::string> entityTokens;
  std::vector<std::string> models;
  bool recordPermission = false;
  // Run inside LoadWorld, when set.
  std::function<void()> onLoadWorld;
};
RendererScript& Script();
// Frames the renderer began and ended.
int BegunFrames();
int EndedFrames();

class ClientFixture : public VMTest::ModuleTest {
 protected:
  ClientFixture();
  ~ClientFixture() override;

  // "devmap local" on the test's listen server (a native cgame module needs cheats); the local
  // player starts connecting to it.
  void StartMap();
  // One engine frame: the packets of the sockets and the loopback queues, the queued commands, the
  // server frame, then the client frame.
  void Frame(int msec = kFrameMsec);
  // Frames until the condition holds; false after maxFrames.
  bool FramesUntil(const std::function<bool()>& condition, int maxFrames = kMaxFrames);
  // A console command, run at once; a drop it raises is handled as the frame would.
  void Execute(const std::string& line);
  // Runs step, handling a drop as the frame would.
  void Guarded(const std::function<void()>& step);

  // The drops the frames and commands raised, in order.
  std::vector<std::string> drops_;
  ServerTest::MapServer server_{root_, lib_, kModuleThread, "local"};

 private:
  static constexpr int kModuleThread = 3;
  void DeliverPackets();
  void HandleDrop(const Sys::DropErr& drop);
};

}  // namespace ClientTest
