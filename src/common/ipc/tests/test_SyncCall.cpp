/*
 * Exercises synchronous calls over IPC::Channel, both nested and refused. While a call waits for
 * its reply, messages from the peer go to the dispatch function it was given, and that function
 * may call back, so calls stack up on both sides and unwind in reverse. RunModule is a full peer
 * run in a thread or a forked process; RawModule sends hand-built messages that a normal peer
 * would not. Tests with a peer finish by sending the exit message, because the peer waits for it
 * before it can be joined.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ipc/Channel.h"
#include "common/ipc/tests/IpcTestSupport.h"

namespace {

using TestSupport::ExpectDrop;

// Engine to module: the call under test.
using ComputeMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 1), uint32_t>, IPC::Reply<uint32_t, std::string>>;
// Module to engine while it computes.
using DoubleMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 2), uint32_t>, IPC::Reply<uint32_t>>;
// Engine to module while it serves DoubleMsg.
using AddOneMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 3), uint32_t>, IPC::Reply<uint32_t>>;
using NoteMsg = IPC::Message<IPC::Id(5, 0), std::string>;
using CvarChangeMsg = IPC::SyncMessage<IPC::Message<IPC::Id(4, 0), std::string, std::string>,
                                       IPC::Reply<bool, std::string>>;

// Bounds a receive, so that a missing message ends in a failure and not in a test that hangs.
constexpr auto kPeerTimeout = std::chrono::seconds(10);

// The module: Compute(x) notes, asks the engine to double x (which makes the engine call AddOne
// before answering), and replies with the doubled value plus one.
void RunModule(IPC::Socket socket) {
  socket.SetReceiveTimeout(kPeerTimeout);
  IPC::Channel channel;
  channel.Reset(std::move(socket));
  // A named std::function lets the handler pass itself on to nested calls. It is captured by
  // reference, so it has to live until ServeUntilExit returns.
  std::function<void(uint32_t, IPC::Reader&)> serve = [&](uint32_t id, IPC::Reader& reader) {
    switch (id) {
      case ComputeMsg::id:
        // The arguments come by value and the reply fields by reference; what the handler has
        // assigned when it returns is what goes back to the caller.
        channel.HandleMsg<ComputeMsg>(reader, [&](uint32_t x, uint32_t& value, std::string& text) {
          channel.SendAsyncMessage<NoteMsg>("computing");
          // Waiting here also serves the engine's AddOne through serve. With x = 10, AddOne
          // answers 11, the engine returns 22, and value becomes 23.
          auto [doubled] = channel.SendSyncMessage<DoubleMsg>(serve, x);
          value = doubled + 1;
          text = "done";
        });
        break;
      case AddOneMsg::id:
        channel.HandleMsg<AddOneMsg>(reader, [](uint32_t x, uint32_t& result) { result = x + 1; });
        break;
      default:
        Sys::Error("module: unexpected message %x", id);
    }
  };
  TestSupport::ServeUntilExit(channel, serve);
}

// The engine's side of the same exchange, recording what it served.
struct Engine {
  explicit Engine(IPC::Socket socket) {
    socket.SetReceiveTimeout(kPeerTimeout);
    channel.Reset(std::move(socket));
  }
  void Dispatch(uint32_t id, IPC::Reader& reader) {
    switch (id) {
      case NoteMsg::id:
        channel.HandleMsg<NoteMsg>(reader, [&](const std::string& text) {
          events.push_back("note " + text);
          // Synchronous calls are barred while an asynchronous message is handled, as its sender
          // is not waiting to serve them. The DoubleMsg handler below may call, since its sender
          // is.
          EXPECT_FALSE(channel.CanSendSyncMsg());
        });
        break;
      case DoubleMsg::id:
        channel.HandleMsg<DoubleMsg>(reader, [&](uint32_t x, uint32_t& result) {
          // Calls back into the module, which is itself still waiting for the reply to DoubleMsg,
          // and passes the same dispatch on for anything that arrives meanwhile.
          auto [plusOne] = channel.SendSyncMessage<AddOneMsg>(dispatch, x);
          events.push_back("double " + std::to_string(x) + " after " + std::to_string(plusOne));
          result = 2 * plusOne;
        });
        break;
      default:
        Sys::Drop("engine: unexpected message %x", id);
    }
  }
  auto Compute(uint32_t x) { return channel.SendSyncMessage<ComputeMsg>(dispatch, x); }
  void Exit() { channel.SendAsyncMessage<IPC::Message<IPC::kExitId>>(); }

  IPC::Channel channel;
  std::vector<std::string> events;
  // The lambda holds this, so an Engine must stay where it was built: a copied or moved one would
  // carry a function that still points at the old object.
  std::function<void(uint32_t, IPC::Reader&)> dispatch = [this](uint32_t id, IPC::Reader& reader) {
    Dispatch(id, reader);
  };
};

// For x = 10 the result is 2 * 11 + 1 = 23 and the events are "note computing", then "double 10
// after 11". Running three rounds on one channel shows that each call leaves it ready for the
// next.
void ExpectNestedCalls(Engine& engine) {
  for (uint32_t x : {10u, 0u, 1000u}) {
    engine.events.clear();
    auto [value, text] = engine.Compute(x);
    EXPECT_EQ(value, 2 * (x + 1) + 1);
    EXPECT_EQ(text, "done");
    EXPECT_EQ(engine.events,
              (std::vector<std::string>{"note computing", "double " + std::to_string(x) +
                                                              " after " + std::to_string(x + 1)}));
    EXPECT_TRUE(engine.channel.CanSendSyncMsg());
  }
}

TEST(SyncCall, NestedCallsWithAModuleThread) {
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  std::thread module(RunModule, std::move(moduleEnd));
  Engine engine(std::move(engineEnd));
  ExpectNestedCalls(engine);
  // The exit message has to precede the join, because RunModule returns only after receiving it.
  engine.Exit();
  module.join();
}

TEST(SyncCall, NestedCallsWithAModuleProcess) {
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  auto child = TestSupport::ChildProcess::Fork([&, &engineEnd = engineEnd, &moduleEnd = moduleEnd] {
    // After the fork both processes hold both ends. Each closes the one it does not use; otherwise
    // its own copy would keep the connection open after the peer is gone.
    engineEnd.Close();
    RunModule(std::move(moduleEnd));
    return 0;
  });
  moduleEnd.Close();
  Engine engine(std::move(engineEnd));
  ExpectNestedCalls(engine);
  engine.Exit();
  EXPECT_EQ(child.Wait(), 0);
}

// A module written against the raw socket, for replies and messages the real one never sends.
template <typename Body>
std::thread RawModule(IPC::Socket socket, Body body) {
  // The lambda is mutable because it owns the socket and uses it through non-const calls.
  return std::thread([socket = std::move(socket), body]() mutable {
    socket.SetReceiveTimeout(kPeerTimeout);
    IPC::Reader reader;
    // Waits for the engine's call and discards it, so whatever body sends arrives while the engine
    // is waiting for a reply.
    socket.ReceiveMessage(reader);
    body(socket);
    socket.ReceiveMessage(reader);  // the exit message
  });
}

TEST(SyncCall, ReplyExtrasAreIgnoredAndUntakenHandlesClosed) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  IPC::UniqueFd readEnd(fds[0]);
  IPC::UniqueFd writeEnd(fds[1]);
  // Taken after the pipe exists but before the sockets, so at the end both socket ends and the
  // descriptor received with the reply must be closed again.
  const int baseline = TestSupport::LowestFreeFd();
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  std::thread module = RawModule(std::move(moduleEnd), [&](IPC::Socket& socket) {
    IPC::Writer reply;
    // A reply starts with kReplyId, then its fields. DoubleMsg expects one uint32_t, so the string
    // and the descriptor after 41 are surplus.
    reply.Write<uint32_t>(IPC::kReplyId);
    reply.Write<uint32_t>(41);
    reply.Write<std::string>("trailing");
    reply.WriteHandle(IPC::DescriptorRef{writeEnd.Get()});
    socket.SendMessage(reply);
  });
  Engine engine(std::move(engineEnd));
  auto [result] = engine.channel.SendSyncMessage<DoubleMsg>(engine.dispatch, 1u);
  EXPECT_EQ(result, 41u);
  engine.Exit();
  module.join();
  // The module's end went with its thread; the engine's must be closed too before descriptors are
  // compared.
  engine.channel.TakeSocket().Close();
  EXPECT_EQ(TestSupport::LowestFreeFd(), baseline);
}

TEST(SyncCall, ModuleMessageWithUnreadBytesDrops) {
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  std::thread module = RawModule(std::move(moduleEnd), [](IPC::Socket& socket) {
    IPC::Writer note;
    note.Write<uint32_t>(NoteMsg::id);
    note.Write<std::string>("text");
    // One byte more than NoteMsg defines. Unlike a reply, a message with surplus data is refused.
    note.Write<uint8_t>(0);
    socket.SendMessage(note);
  });
  Engine engine(std::move(engineEnd));
  ExpectDrop([&] { engine.Compute(1); }, "Reader: Unread bytes at end of message");
  // No event means the end of the message is checked before the handler runs.
  EXPECT_TRUE(engine.events.empty());
  EXPECT_TRUE(engine.channel.CanSendSyncMsg());
  engine.Exit();
  module.join();
}

TEST(SyncCall, SyncCallWhileHandlingAnAsyncMessageDrops) {
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  std::thread module = RawModule(std::move(moduleEnd), [](IPC::Socket& socket) {
    IPC::Writer note;
    note.Write<uint32_t>(NoteMsg::id);
    note.Write<std::string>("text");
    socket.SendMessage(note);
  });
  IPC::Channel channel;
  channel.Reset(std::move(engineEnd));
  std::function<void(uint32_t, IPC::Reader&)> dispatch = [&](uint32_t, IPC::Reader& reader) {
    channel.HandleMsg<NoteMsg>(reader, [&](const std::string& name) {
      channel.SendSyncMessage<CvarChangeMsg>(dispatch, name, std::string("1"));
    });
  };
  // The id shows which call was refused: Id(4, 0) puts 4 above the low 16 bits, giving 0x40000, so
  // it is the inner CvarChangeMsg and not the outer ComputeMsg.
  ExpectDrop([&] { channel.SendSyncMessage<ComputeMsg>(dispatch, 1u); },
             "Attempting to send a SyncMessage while handling a Message or in VM toplevel with "
             "id: 0x40000");
  // The drop leaves through both the handler and the outer call, and the permission must be back
  // afterwards.
  EXPECT_TRUE(channel.CanSendSyncMsg());
  channel.SendAsyncMessage<IPC::Message<IPC::kExitId>>();
  module.join();
}

TEST(SyncCall, ModuleTopLevelMayNotCall) {
  IPC::Channel channel;
  // The channel has no socket here, so getting this message shows that permission is checked
  // before anything is sent.
  channel.SetCanSendSyncMsg(false);
  ExpectDrop([&] { channel.SendSyncMessage<DoubleMsg>([](uint32_t, IPC::Reader&) {}, 1u); },
             "Attempting to send a SyncMessage while handling a Message or in VM toplevel with "
             "id: 0x2");
}

}  // namespace
