// Message ids and the message types both ends of a module connection share.
//
// A message is a u32 id followed by its arguments; both directions use one id space,
// id = (major << 16) | minor. A synchronous message is answered with exactly one message whose id
// is kReplyId, followed by the results.
#pragma once

#include <cstdint>
#include <tuple>

namespace IPC {

constexpr uint32_t Id(uint32_t major, uint32_t minor) { return major << 16 | minor; }

// The reply to the synchronous message being waited for.
constexpr uint32_t kReplyId = 0xFFFFFFFF;
// Engine to module: stop. No arguments, no reply.
constexpr uint32_t kExitId = 0xFFFFFFFE;

// An asynchronous message: no reply.
template <uint32_t MessageId, typename... Args>
struct Message {
  static constexpr uint32_t id = MessageId;
  static constexpr bool kSynchronous = false;
  using Arguments = std::tuple<Args...>;
};

template <typename... Results>
struct Reply {
  using Tuple = std::tuple<Results...>;
};

// A message whose sender waits for the reply.
template <typename Msg, typename ReplyType = Reply<>>
struct SyncMessage {
  static constexpr uint32_t id = Msg::id;
  static constexpr bool kSynchronous = true;
  using Arguments = typename Msg::Arguments;
  using Results = typename ReplyType::Tuple;
};

}  // namespace IPC
