/*
 * Checks how the engine's side of a module connection serves calls, logs them and reports
 * failures. A forked child plays the module over a socket pair while TestVM, in the parent,
 * answers it. Start opens the syscall log and takes the socket, SendInitMessage runs the whole
 * exchange, nested calls included, and Stop closes both; the child is waited for after that, since
 * it may run until the engine's end closes. Its exit code carries its own checks back to the test.
 * The log lands in a temporary home directory, and engine messages are captured.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/tests/IpcTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/VMBase.h"

namespace {

using LogMsg = IPC::Message<IPC::Id(5, 0), std::string, uint32_t>;
// Module to engine; the engine asks the module back before it answers.
using AskMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 7), uint32_t>, IPC::Reply<uint32_t>>;
using EchoMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 8), uint32_t>, IPC::Reply<uint32_t>>;
// Module to engine, asynchronous; the engine tries to ask the module back, which it must not.
using AskLaterMsg = IPC::Message<IPC::Id(0, 10), uint32_t>;
// Carries a handle that the engine's handler leaves behind.
using LeaveHandleMsg = IPC::Message<IPC::Id(0, 9), uint32_t, IPC::Descriptor>;
// An id whose major is negative as a signed number.
constexpr uint32_t kOddId = 0xFFFF0001;

class TestVM : public VM::VMBase {
 public:
  TestVM() : VMBase("testvm", Cvar::NONE) {}
  // What Create and FreeVM do around the module's life.
  void Start(IPC::Socket engineEnd) {
    // Opened before the module's first call, so that the start call is in the log too. The cvar is
    // looked at here: a change made while nothing logs counts from the next start.
    OpenSyscallLog();
    ResetChannel(std::move(engineEnd));
  }
  void Stop() {
    CloseSyscallLog();
    // An empty socket replaces the engine's end and so closes it, which is what ends the module's
    // serving loop.
    ResetChannel(IPC::Socket());
  }

  std::vector<std::string> served;

 protected:
  void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) override {
    switch (id) {
      case LogMsg::id:
        channel.HandleMsg<LogMsg>(reader, [&](const std::string& line, uint32_t mask) {
          served.push_back(line + " " + std::to_string(mask));
        });
        break;
      case AskMsg::id:
        channel.HandleMsg<AskMsg>(reader, [&](uint32_t x, uint32_t& result) {
          // The module is still waiting for its own answer and serves this call meanwhile. With x
          // = 20 it echoes 21, and the result is 42, the value RunModule expects.
          auto [echoed] = SendMsg<EchoMsg>(x);
          result = 2 * echoed;
        });
        break;
      case AskLaterMsg::id:
        // No sync call of the module is open during an asynchronous message, so this SendMsg drops
        // instead of sending.
        channel.HandleMsg<AskLaterMsg>(reader, [&](uint32_t x) { SendMsg<EchoMsg>(x); });
        break;
      case LeaveHandleMsg::id:
        // Reads the number and leaves the descriptor in the reader on purpose: it must be closed
        // with the message, which StartAndInit checks.
        served.push_back("leave " + std::to_string(reader.Read<uint32_t>()));
        break;
      case kOddId:
        served.push_back("odd");
        break;
      default:
        Sys::Drop("unexpected message %x", id);
    }
  }
};

// The module: during its start call it logs, asks, sends an odd id and a handle, then replies.
int RunModule(IPC::Socket socket) {
  // Runs in the child, where test macros would not reach the parent, so failures become exit
  // codes: 2 for an unexpected message, 3 for a wrong answer, 4 for a failed pipe and 5 for an
  // unexpected drop.
  IPC::Channel channel;
  channel.Reset(std::move(socket));
  int failure = 0;
  // A named std::function, because the handler passes itself to SendSyncMessage to serve the
  // engine's echo call while it waits for its answer.
  std::function<void(uint32_t, IPC::Reader&)> serve = [&](uint32_t id, IPC::Reader& reader) {
    if (id == EchoMsg::id) {
      channel.HandleMsg<EchoMsg>(reader, [](uint32_t x, uint32_t& result) { result = x + 1; });
      return;
    }
    if (id != VM::InitMsg::id) {
      failure = 2;
      return;
    }
    channel.HandleMsg<VM::InitMsg>(reader, [&](uint32_t) {
      channel.SendAsyncMessage<LogMsg>("hello", 7u);
      auto [answer] = channel.SendSyncMessage<AskMsg>(serve, 20u);
      if (answer != 42) failure = 3;
      // No message type exists for this id, so the bare id is written by hand, without arguments.
      IPC::Writer odd;
      odd.Write<uint32_t>(kOddId);
      channel.GetSocket().SendMessage(odd);
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) failure = 4;
      IPC::Descriptor readEnd{IPC::UniqueFd(fds[0]), IPC::kOtherDescriptorTag, 0, 0};
      close(fds[1]);
      channel.SendAsyncMessage<LeaveHandleMsg>(5u, readEnd);
    });
  };
  try {
    TestSupport::ServeUntilExit(channel, serve);
  } catch (const Sys::DropErr& err) {
    // The engine ends the connection by closing its end.
    if (err.message() != "IPC: Socket closed by remote end") return 5;
  }
  return failure;
}

class VMBaseTest : public ::testing::Test {
 protected:
  VMBaseTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-vm-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/lib");
    FS::Initialize(root_ + "/home", root_ + "/lib", {});
    home_ = FS::GetHomePath();
  }
  ~VMBaseTest() override {
    // The cvar outlives its host, so it is turned off here lest the next test start with logging
    // on.
    Cvar::SetValue("vm.testvm.logSyscalls", "off");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Starts a module process for vm and makes its start call.
  void StartAndInit(TestVM& vm) {
    // Made before the fork, so that both processes inherit the pair, and each then closes the end
    // it does not use. If the parent kept the module's end open, it would not notice the child
    // closing its own.
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    engineEnd.SetReceiveTimeout(std::chrono::seconds(10));
    auto child =
        TestSupport::ChildProcess::Fork([&, &engineEnd = engineEnd, &moduleEnd = moduleEnd] {
          engineEnd.Close();
          return RunModule(std::move(moduleEnd));
        });
    moduleEnd.Close();
    vm.Start(std::move(engineEnd));
    // Taken after Start, so the log and the socket are already counted; a descriptor left open by
    // the exchange would raise the lowest free number.
    const int baseline = TestSupport::LowestFreeFd();
    vm.SendInitMessage();
    EXPECT_EQ(TestSupport::LowestFreeFd(), baseline) << "a received handle stayed open";
    vm.Stop();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(vm.served, (std::vector<std::string>{"hello 7", "odd", "leave 5"}));
    vm.served.clear();
  }

  std::vector<std::vector<std::string>> LogLines() {
    std::ifstream in(home_ + "/testvm.syscallLog");
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      lines.push_back(fields);
    }
    return lines;
  }

  std::string root_;
  std::string home_;
  TestSupport::CaptureTarget capture_;
};

TEST_F(VMBaseTest, SyscallLogBracketsNestedCalls) {
  Cvar::SetValue("vm.testvm.logSyscalls", "on");
  TestVM vm;
  StartAndInit(vm);

  // Each call has a start and an end line with its direction, major and minor number. The echo (0
  // 8) lies inside the ask (0 7), and all of them inside the start call (0 0). The major 0xFFFF of
  // the odd id is logged as -1. The fifth field is a time, which may repeat but not go back.
  const std::vector<std::vector<std::string>> expected = {
      {"E->V", "start", "0", "0"}, {"V->E", "start", "5", "0"},  {"V->E", "end", "5", "0"},
      {"V->E", "start", "0", "7"}, {"E->V", "start", "0", "8"},  {"E->V", "end", "0", "8"},
      {"V->E", "end", "0", "7"},   {"V->E", "start", "-1", "1"}, {"V->E", "end", "-1", "1"},
      {"V->E", "start", "0", "9"}, {"V->E", "end", "0", "9"},    {"E->V", "end", "0", "0"},
  };
  std::vector<std::vector<std::string>> lines = LogLines();
  ASSERT_EQ(lines.size(), expected.size());
  long long previous = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines[i].begin(), lines[i].begin() + 4), expected[i]) << i;
    long long time = std::stoll(lines[i][4]);
    EXPECT_GE(time, previous);
    previous = time;
  }
}

TEST_F(VMBaseTest, TheCvarCountsWhenTheModuleStarts) {
  TestVM vm;
  StartAndInit(vm);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/testvm.syscallLog"));

  // Turned on while nothing logs, it applies from the next start, which empties the old log.
  Cvar::SetValue("vm.testvm.logSyscalls", "on");
  std::ofstream(home_ + "/testvm.syscallLog") << "old contents\n";
  StartAndInit(vm);
  // Six calls with two lines each; the old line is gone, or there would be thirteen.
  EXPECT_EQ(LogLines().size(), 12u);
  EXPECT_EQ(LogLines()[0][0], "E->V");
}

bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return capture.Contains(text);
}

TEST_F(VMBaseTest, LogFailuresAreWarningsAndTheModuleRunsOn) {
  Cvar::SetValue("vm.testvm.logSyscalls", "on");
  TestVM vm;
  std::filesystem::create_directory(home_ + "/testvm.syscallLog");
  StartAndInit(vm);
  EXPECT_TRUE(Logged(capture_, "Couldn't open testvm.syscallLog: Is a directory"));

  std::filesystem::remove(home_ + "/testvm.syscallLog");
  // /dev/full can be opened but refuses every write, so this reaches the write error where the
  // directory above stopped the opening. StartAndInit still checks the full exchange both times.
  std::filesystem::create_symlink("/dev/full", home_ + "/testvm.syscallLog");
  StartAndInit(vm);
  EXPECT_TRUE(Logged(capture_, "Error while writing the VM syscall log: No space left on device"));
}

TEST_F(VMBaseTest, TheHostsCvarGoesWithIt) {
  {
    TestVM vm;
    Cvar::SetValue("vm.testvm.logSyscalls", "on");
  }
  // Still there as a plain cvar with its value, no longer bound to the destroyed host.
  EXPECT_EQ(Cvar::GetValue("vm.testvm.logSyscalls"), "on");
  // A change now must not call into the destroyed host; a new host of the same name can then take
  // up the cvar again.
  Cvar::SetValue("vm.testvm.logSyscalls", "off");
  TestVM again;
  EXPECT_EQ(Cvar::GetValue("vm.testvm.logSyscalls"), "off");
}

// How a module ends the engine's start call.
enum class StartFailure {
  UnknownMessage,  // it sends what the engine cannot serve, and waits for its answer
  AskTooSoon,      // it sends a message whose handler may not call it, yet does
  CloseAtOnce,     // it closes its end
  CloseWhenAsked,  // it asks the engine, which asks back, and closes its end then
};

int RunFailingModule(IPC::Socket socket, StartFailure failure) {
  // Works on the bare socket without a Channel, so it can send ids the engine does not serve and
  // stop at any point.
  IPC::Reader reader;
  if (socket.ReceiveMessage(reader) != VM::InitMsg::id) return 2;
  if (failure == StartFailure::CloseAtOnce) return 0;
  IPC::Writer writer;
  uint32_t id = AskMsg::id;
  if (failure == StartFailure::UnknownMessage) id = IPC::Id(0, 99);
  if (failure == StartFailure::AskTooSoon) id = AskLaterMsg::id;
  writer.Write<uint32_t>(id);
  writer.Write<uint32_t>(20);
  socket.SendMessage(writer);
  if (failure == StartFailure::CloseWhenAsked)
    return socket.ReceiveMessage(reader) == EchoMsg::id ? 0 : 3;
  try {
    // Keeps the connection open until the engine closes it; leaving earlier would look like a lost
    // connection in the cases that must not report one.
    for (;;) socket.ReceiveMessage(reader);
  } catch (const Sys::DropErr&) {
  }
  return 0;
}

// A drop raised by the engine's own handling leaves the connection usable, while a closed socket
// marks it lost. The ids in the messages are hexadecimal: 99 shows as 63, and 0x8 is the echo
// call.
TEST_F(VMBaseTest, OnlyAFailedConnectionIsLost) {
  struct Case {
    StartFailure failure;
    std::string drop;
    bool lost;
  } cases[] = {
      {StartFailure::UnknownMessage, "unexpected message 63", false},
      {StartFailure::AskTooSoon,
       "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x8",
       false},
      {StartFailure::CloseAtOnce, "IPC: Socket closed by remote end", true},
      {StartFailure::CloseWhenAsked, "IPC: Socket closed by remote end", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop + (c.lost ? ", lost" : ""));
    TestVM vm;
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    engineEnd.SetReceiveTimeout(std::chrono::seconds(10));
    auto child =
        TestSupport::ChildProcess::Fork([&, &engineEnd = engineEnd, &moduleEnd = moduleEnd] {
          engineEnd.Close();
          return RunFailingModule(std::move(moduleEnd), c.failure);
        });
    moduleEnd.Close();
    vm.Start(std::move(engineEnd));
    EXPECT_EQ(TestSupport::DropMessage([&] { vm.SendInitMessage(); }), c.drop);
    EXPECT_EQ(vm.ConnectionLost(), c.lost);
    // ConnectionLost is asked before this, as Stop replaces the channel; Stop also lets a child
    // that is still receiving end, so that Wait returns.
    vm.Stop();
    EXPECT_EQ(child.Wait(), 0);
  }
}

}  // namespace
