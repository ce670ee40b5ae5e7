/*
 * Walks a received message with two independent cursors, offset_ over the data bytes and
 * nextHandle_ over the handles. The Try methods check bounds and return an error, with TryReadView
 * as the step the other data reads go through. The plain methods wrap them and drop on failure,
 * and CheckEndRead closes a decode by requiring both cursors to be at their ends.
 */
#include "common/ipc/Reader.h"

#include <cstring>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/Serialize.h"
#include "engine/core/System.h"

namespace IPC {

const char* ReadErrorMessage(ReadError error) {
  switch (error) {
    case ReadError::None:
      break;
    case ReadError::UnexpectedEnd:
      return "IPC: Unexpected end of message";
    case ReadError::SizeOutOfRange:
      return "IPC: Size out of range in message";
    case ReadError::NoHandle:
      // Differs from the UnexpectedEnd text just in its prefix, which tells a missing handle from
      // missing bytes.
      return "Reader: Unexpected end of message";
    case ReadError::UnreadBytes:
      return "Reader: Unread bytes at end of message";
    case ReadError::UnreadHandles:
      return "Reader: Unread handles at end of message";
  }
  return "IPC: No error";
}

void DropOnReadError(ReadError error) { Sys::Drop(ReadErrorMessage(error)); }

void Reader::Reset() {
  data_.clear();
  handles_.clear();
  // The cursors must return to 0 with the cleared lists, or BytesLeft would wrap below zero.
  offset_ = 0;
  nextHandle_ = 0;
}

ReadError Reader::TryReadView(const uint8_t*& view, std::size_t length) {
  // Compares with the bytes left because offset_ + length could overflow.
  if (length > BytesLeft()) return ReadError::UnexpectedEnd;
  // The view points into data_, so appending or resetting can invalidate it.
  view = data_.data() + offset_;
  offset_ += length;
  return ReadError::None;
}

ReadError Reader::TryReadData(void* destination, std::size_t length) {
  const uint8_t* view;
  if (ReadError error = TryReadView(view, length); error != ReadError::None) return error;
  if (length != 0) std::memcpy(destination, view, length);
  return ReadError::None;
}

ReadError Reader::TryReadCount(uint32_t& count, std::size_t maxCount) {
  const uint8_t* view;
  if (ReadError error = TryReadView(view, 4); error != ReadError::None) return error;
  uint32_t value = LoadLE32(view);
  // BytesLeft no longer includes the count itself: in a 12-byte message a leading count of 9
  // fails, as 8 bytes remain. This bounds what a vector reserves.
  if (value > BytesLeft() || value > maxCount) return ReadError::SizeOutOfRange;
  count = value;
  return ReadError::None;
}

ReadError Reader::TryReadHandle(Descriptor& handle) {
  if (nextHandle_ == handles_.size()) return ReadError::NoHandle;
  // The emptied slot stays in the list, so later handles keep their positions.
  handle = std::move(handles_[nextHandle_++]);
  return ReadError::None;
}

ReadError Reader::TryCheckEndRead() const {
  if (offset_ != data_.size()) return ReadError::UnreadBytes;
  if (nextHandle_ != handles_.size()) return ReadError::UnreadHandles;
  return ReadError::None;
}

void Reader::ReadData(void* destination, std::size_t length) {
  if (ReadError error = TryReadData(destination, length); error != ReadError::None) {
    DropOnReadError(error);
  }
}

std::string Reader::ReadString() { return Read<std::string>(); }

std::pair<std::string, std::string> Reader::ReadStringPair() {
  return Read<std::pair<std::string, std::string>>();
}

Descriptor Reader::ReadHandle() { return Read<Descriptor>(); }

void Reader::CheckEndRead() const {
  if (ReadError error = TryCheckEndRead(); error != ReadError::None) DropOnReadError(error);
}

}  // namespace IPC
