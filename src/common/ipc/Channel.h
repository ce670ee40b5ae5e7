// One side of a module connection: the socket, whether a synchronous message may be sent now, and
// the synchronous call loop shared by the engine and the modules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/ipc/Message.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/Socket.h"
#include "common/ipc/Writer.h"
#include "engine/core/System.h"

namespace IPC {

template <typename Tuple>
void ReadMembersOrDrop(Reader& reader, Tuple& members) {
  if (ReadError error = ReadMembers(reader, members); error != ReadError::None) {
    DropOnReadError(error);
  }
}

template <typename Tuple, typename... Values>
void WriteMembers(Writer& writer, const Values&... values) {
  static_assert(std::tuple_size_v<Tuple> == sizeof...(Values), "wrong number of arguments");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (writer.Write<std::tuple_element_t<I, Tuple>>(values), ...);
  }
  (std::index_sequence_for<Values...>{});
}

// Not thread-safe: one thread at a time uses a channel. Synchronous calls nest (a call may be
// answered only after the peer's own calls in between were served), so the channel keeps one
// reusable reader per nesting depth and one writer that is free again once a message is sent.
// Steady-state calls allocate nothing.
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  IPC::Socket& GetSocket() { return socket_; }
  bool CanSendSyncMsg() const { return canSendSyncMsg_; }
  void SetCanSendSyncMsg(bool allowed) { canSendSyncMsg_ = allowed; }

  // Installs a new socket (closing the previous one) and allows synchronous messages again.
  void Reset(IPC::Socket socket) {
    socket_ = std::move(socket);
    canSendSyncMsg_ = true;
  }
  IPC::Socket TakeSocket() {
    canSendSyncMsg_ = true;
    return std::move(socket_);
  }

  // The synchronous call: sends Msg with args, then receives until the reply, handing every other
  // message to dispatch(id, reader). Returns the results as a tuple; bytes left in the reply are
  // ignored and handles not taken are closed. A drop in dispatch or the transport ends the call.
  template <typename Msg, typename Dispatch, typename... Args>
  typename Msg::Results SendSyncMessage(Dispatch&& dispatch, const Args&... args) {
    static_assert(Msg::kSynchronous, "SendSyncMessage needs a SyncMessage");
    if (!canSendSyncMsg_) {
      Sys::Drop(
          "Attempting to send a SyncMessage while handling a Message or in VM toplevel "
          "with id: 0x%x",
          Msg::id);
    }
    Send<Msg>(args...);
    ReaderLease lease(*this);
    for (;;) {
      uint32_t id = socket_.ReceiveMessage(lease.reader);
      if (id == kReplyId) {
        typename Msg::Results results;
        ReadMembersOrDrop(lease.reader, results);
        return results;
      }
      dispatch(id, lease.reader);
    }
  }

  // Sends a message without waiting for anything.
  template <typename Msg, typename... Args>
  void SendAsyncMessage(const Args&... args) {
    static_assert(!Msg::kSynchronous, "a SyncMessage needs SendSyncMessage");
    Send<Msg>(args...);
  }

  // Serves one received message of type Msg: decodes the arguments, requires that nothing is left
  // unread, and calls handler(arguments&..., results&...) with canSendSyncMsg true for a
  // synchronous message (the handler may call the peer) and false for an asynchronous one; the
  // previous value is restored afterwards. A synchronous message is then answered with the
  // results. Arguments are lvalues so that the handler can take handles out of them.
  template <typename Msg, typename Handler>
  void HandleMsg(Reader& reader, Handler&& handler) {
    Serve<Msg>(reader, handler, Msg::kSynchronous ? Permission::Allow : Permission::Forbid);
  }
  // As HandleMsg, with the permission left as it stands: for trivial calls that reach no peer.
  template <typename Msg, typename Handler>
  void HandleMsgKeepingPermission(Reader& reader, Handler&& handler) {
    Serve<Msg>(reader, handler, Permission::Keep);
  }

 private:
  enum class Permission : uint8_t { Allow, Forbid, Keep };

  template <typename Msg, typename Handler>
  void Serve(Reader& reader, Handler& handler, Permission permission) {
    typename Msg::Arguments arguments;
    ReadMembersOrDrop(reader, arguments);
    reader.CheckEndRead();
    if constexpr (Msg::kSynchronous) {
      typename Msg::Results results;
      {
        SyncPermission scope(*this, permission);
        std::apply(
            [&](auto&... argument) {
              std::apply([&](auto&... result) { handler(argument..., result...); }, results);
            },
            arguments);
      }
      writer_.Reset();
      writer_.Write<uint32_t>(kReplyId);
      std::apply(
          [&](const auto&... result) { WriteMembers<typename Msg::Results>(writer_, result...); },
          results);
      SendAndRelease();
    } else {
      SyncPermission scope(*this, permission);
      std::apply([&](auto&... argument) { handler(argument...); }, arguments);
    }
  }

  struct ReaderLease {
    explicit ReaderLease(Channel& owner) : channel(owner), reader(owner.AcquireReader()) {}
    ~ReaderLease() {
      reader.Reset();
      --channel.depth_;
    }
    Channel& channel;
    Reader& reader;
  };

  struct SyncPermission {
    SyncPermission(Channel& owner, Permission permission)
        : channel(owner), saved(owner.canSendSyncMsg_) {
      if (permission != Permission::Keep) owner.canSendSyncMsg_ = permission == Permission::Allow;
    }
    ~SyncPermission() { channel.canSendSyncMsg_ = saved; }
    Channel& channel;
    bool saved;
  };

  template <typename Msg, typename... Args>
  void Send(const Args&... args) {
    writer_.Reset();
    writer_.Write<uint32_t>(Msg::id);
    WriteMembers<typename Msg::Arguments>(writer_, args...);
    SendAndRelease();
  }

  // The writer borrows handles; forget them once they are sent.
  void SendAndRelease() {
    socket_.SendMessage(writer_);
    writer_.Reset();
  }

  Reader& AcquireReader() {
    if (depth_ == readers_.size()) readers_.push_back(std::make_unique<Reader>());
    return *readers_[depth_++];
  }

  IPC::Socket socket_;
  bool canSendSyncMsg_ = true;
  Writer writer_;
  std::vector<std::unique_ptr<Reader>> readers_;
  std::size_t depth_ = 0;
};

}  // namespace IPC
