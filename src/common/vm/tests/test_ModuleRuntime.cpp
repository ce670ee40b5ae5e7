// The module end of the protocol, driven by a plain channel standing in for the engine. Linked with
// the module's system layer: drops here are the module's, thrown on any thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/vm/ModuleRuntime.h"

namespace {

// Engine to module.
using ComputeMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 1), uint32_t>, IPC::Reply<uint32_t>>;
using StopWhileAskingMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 2)>>;
using EchoMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 3), uint32_t>, IPC::Reply<uint32_t>>;
using NoteMsg = IPC::Message<IPC::Id(0, 4)>;
// Module to engine.
using AskMsg = IPC::SyncMessage<IPC::Message<IPC::Id(4, 1), uint32_t>, IPC::Reply<uint32_t>>;
using LogMsg = IPC::Message<IPC::Id(5, 0), std::string, uint32_t>;

}  // namespace

// Compute(x) logs, asks the engine about x (the engine echoes through the module first) and
// answers one more than the engine's answer.
void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  IPC::Channel& channel = EngineChannel();
  switch (id) {
    case ComputeMsg::id:
      channel.HandleMsg<ComputeMsg>(reader, [](uint32_t x, uint32_t& result) {
        SendAsyncMsg<LogMsg>("computing", 7u);
        auto [answer] = SendMsg<AskMsg>(x);
        result = answer + 1;
      });
      break;
    case StopWhileAskingMsg::id:
      channel.HandleMsg<StopWhileAskingMsg>(reader, [] { SendMsg<AskMsg>(0u); });
      break;
    case EchoMsg::id:
      channel.HandleMsg<EchoMsg>(reader, [](uint32_t x, uint32_t& result) { result = x; });
      break;
    case NoteMsg::id:
      // Asynchronous: the module may not wait on the engine here.
      channel.HandleMsg<NoteMsg>(reader, [] { SendMsg<AskMsg>(0u); });
      break;
    default:
      Sys::Drop("Unknown engine call 0x%x", id);
  }
}

namespace {

// The module on a thread of its own, and the engine's end of its connection.
class RunningModule {
 public:
  RunningModule() {
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    engineEnd.SetReceiveTimeout(std::chrono::seconds(10));
    engine.Reset(std::move(engineEnd));
    thread_ = std::thread([this, socket = std::move(moduleEnd)]() mutable {
      status_ = VM::RunModule(std::move(socket));
    });
  }
  ~RunningModule() {
    if (thread_.joinable()) Join();
  }
  int Join() {
    thread_.join();
    return status_;
  }

  // Serves the module's system calls during an engine call, recording them.
  void Dispatch(uint32_t id, IPC::Reader& reader) {
    switch (id) {
      case LogMsg::id:
        engine.HandleMsg<LogMsg>(reader, [&](const std::string& line, uint32_t mask) {
          served.push_back(line + " " + std::to_string(mask));
        });
        break;
      case AskMsg::id:
        engine.HandleMsg<AskMsg>(reader, [&](uint32_t x, uint32_t& result) {
          auto [echoed] = Call<EchoMsg>(x);
          result = 2 * echoed;
        });
        break;
      default:
        FAIL() << "unexpected system call " << id;
    }
  }
  template <typename Msg, typename... Args>
  typename Msg::Results Call(const Args&... args) {
    return engine.SendSyncMessage<Msg>(
        [this](uint32_t id, IPC::Reader& reader) { Dispatch(id, reader); }, args...);
  }
  void ExpectHandshake() {
    IPC::Reader reader;
    ASSERT_EQ(engine.GetSocket().ReceiveMessage(reader), VM::kIpcAbiGeneration);
    EXPECT_EQ(reader.Read<std::string>(), VM::kIpcAbiVersion);
    EXPECT_EQ(reader.Read<uint8_t>(), 0);
    reader.CheckEndRead();
  }

  IPC::Channel engine;
  std::vector<std::string> served;

 private:
  std::thread thread_;
  int status_ = -1;
};

TEST(ModuleRuntimeTest, ShakesHandsAnswersCallsAndStopsOnTheExitMessage) {
  RunningModule module;
  module.ExpectHandshake();
  auto [result] = module.Call<ComputeMsg>(20u);
  EXPECT_EQ(result, 41u);
  EXPECT_EQ(module.served, (std::vector<std::string>{"computing 7"}));
  module.engine.SendAsyncMessage<VM::ExitMsg>();
  EXPECT_EQ(module.Join(), 0);
}

TEST(ModuleRuntimeTest, TheExitMessageEndsTheModuleInsideASystemCall) {
  RunningModule module;
  module.ExpectHandshake();
  // The engine answers the module's question with the exit message, as FreeVM does after a drop.
  module.engine.SendAsyncMessage<IPC::Message<StopWhileAskingMsg::id>>();
  IPC::Reader reader;
  EXPECT_EQ(module.engine.GetSocket().ReceiveMessage(reader), AskMsg::id);
  module.engine.SendAsyncMessage<VM::ExitMsg>();
  EXPECT_EQ(module.Join(), 0);
}

TEST(ModuleRuntimeTest, ABrokenConnectionOrAModuleErrorEndsTheModule) {
  struct Case {
    const char* what;
    void (*provoke)(IPC::Channel& engine);
  } cases[] = {
      {"engine gone", [](IPC::Channel& engine) { engine.GetSocket().Close(); }},
      {"unknown call", [](IPC::Channel& engine) { engine.SendAsyncMessage<IPC::Message<99>>(); }},
      {"synchronous call from an asynchronous handler",
       [](IPC::Channel& engine) { engine.SendAsyncMessage<NoteMsg>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningModule module;
    module.ExpectHandshake();
    c.provoke(module.engine);
    EXPECT_EQ(module.Join(), 1);
    if (module.engine.GetSocket().IsOpen()) {
      IPC::Reader reader;
      EXPECT_THROW(module.engine.GetSocket().ReceiveMessage(reader), Sys::DropErr)
          << "the module left its end open";
    }
  }
}

// Runs one of our programs under the emulator, with standard error discarded.
int RunProgram(std::vector<std::string> argv) {
  std::istringstream emulator(CORVEX_EMULATOR);
  std::vector<std::string> words;
  for (std::string word; emulator >> word;) words.push_back(word);
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModuleRuntimeTest, TheProgramNeedsADescriptorOfASocket) {
  const std::string program = std::string(CORVEX_BINARY_DIR) + "/cgame-native-exe";
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {""}, {"abc"}, {"-1"}, {"7x"}, {"99999999999"}, {"200"}, {"3", "4"}}) {
    args.insert(args.begin(), program);
    EXPECT_EQ(RunProgram(args), 1) << (args.size() > 1 ? args[1] : "(none)");
  }
}

}  // namespace
