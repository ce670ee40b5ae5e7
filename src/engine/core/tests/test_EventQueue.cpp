/*
 * Tests the event queue for order, overflow and reuse of its fixed capacity. Push takes ownership
 * of an event and Take hands it back, oldest first, or returns null when nothing is queued.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/EventQueue.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

// Returns -1 when the queue is empty or the event is of another type. The type is checked before
// the cast, which does no check itself.
int TakeCharacter(Sys::EventQueue& queue) {
  std::unique_ptr<Sys::EventBase> event = queue.Take();
  if (!event || event->type() != Sys::EventType::CHAR) return -1;
  return static_cast<Sys::CharEvent&>(*event).character;
}

TEST(EventQueue, KeepsOrderAndEmpties) {
  Sys::EventQueue queue;
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Take(), nullptr);
  for (int i = 0; i < 3; ++i) queue.Push(std::make_unique<Sys::CharEvent>(i));
  EXPECT_EQ(TakeCharacter(queue), 0);
  queue.Push(std::make_unique<Sys::CharEvent>(3));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(TakeCharacter(queue), i);
  EXPECT_TRUE(queue.Empty());
}

// One event more than fits, numbered from 0: event 0 is dropped with a single message, and 1 up to
// the capacity remain in order.
TEST(EventQueue, OverflowLosesTheOldestEvent) {
  TestSupport::CaptureTarget capture;
  auto queue = std::make_unique<Sys::EventQueue>();
  for (int i = 0; i < int(Sys::kEventQueueSize) + 1; ++i) {
    queue->Push(std::make_unique<Sys::CharEvent>(i));
  }
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Com_QueueEvent: overflow"});
  for (int i = 1; i <= int(Sys::kEventQueueSize); ++i) ASSERT_EQ(TakeCharacter(*queue), i);
  EXPECT_TRUE(queue->Empty());
}

// At most two events wait at once, yet ten times the capacity passes through.
TEST(EventQueue, WrapsAroundManyTimes) {
  auto queue = std::make_unique<Sys::EventQueue>();
  for (int i = 0; i < 5 * int(Sys::kEventQueueSize); ++i) {
    queue->Push(std::make_unique<Sys::CharEvent>(i));
    queue->Push(std::make_unique<Sys::CharEvent>(-i));
    ASSERT_EQ(TakeCharacter(*queue), i);
    ASSERT_EQ(TakeCharacter(*queue), -i);
  }
  EXPECT_TRUE(queue->Empty());
}

}  // namespace
