// The bounded queue of events between their producers (window input, terminal, network polls)
// and the event loop. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/core/Events.h"

namespace Sys {

constexpr std::uint32_t kEventQueueSize = 1024;
static_assert((kEventQueueSize & (kEventQueueSize - 1)) == 0, "slots are indexed by a mask");

// A ring of owned events. When it is full, a new event pushes out the oldest one.
class EventQueue {
 public:
  void Push(std::unique_ptr<EventBase> event);
  // The oldest event, or null when there is none.
  std::unique_ptr<EventBase> Take();
  bool Empty() const { return head_ == tail_; }

 private:
  std::array<std::unique_ptr<EventBase>, kEventQueueSize> slots_;
  // Ever-increasing positions of the next write and the next read. Unsigned so that they wrap
  // cleanly: only their difference and their low bits are used.
  std::uint32_t head_ = 0;
  std::uint32_t tail_ = 0;
};

// The engine's one queue, drained by Com_EventLoop.
EventQueue& MainEventQueue();

}  // namespace Sys

// Takes ownership of the event and appends it to the engine's queue.
void Com_QueueEvent(std::unique_ptr<Sys::EventBase> event);
