/*
 * Implements a bounded ring of owned events, with one shared instance that Com_QueueEvent feeds.
 */
#include "engine/core/EventQueue.h"

#include "engine/core/Log.h"

namespace Sys {

void EventQueue::Push(std::unique_ptr<EventBase> event) {
  if (head_ - tail_ >= kEventQueueSize) {
    Log::Notice("Com_QueueEvent: overflow");
    // When full, head_ and tail_ mask to the same slot, so the assignment below destroys the
    // dropped event.
    ++tail_;
  }
  slots_[head_ & (kEventQueueSize - 1)] = std::move(event);
  ++head_;
}

std::unique_ptr<EventBase> EventQueue::Take() {
  if (Empty()) return nullptr;
  return std::move(slots_[tail_++ & (kEventQueueSize - 1)]);
}

EventQueue& MainEventQueue() {
  static EventQueue queue;
  return queue;
}

}  // namespace Sys

void Com_QueueEvent(std::unique_ptr<Sys::EventBase> event) {
  Sys::MainEventQueue().Push(std::move(event));
}
