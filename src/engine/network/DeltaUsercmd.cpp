/*
 * Codes one player command against the previous one: a time step, one bit telling whether anything
 * else differs, then the remaining fields. Nothing in the stream names a field, so the writer and
 * the reader must keep the same order and the same bit widths.
 */
#include <cstddef>
#include <cstring>

#include "engine/network/Delta.h"

namespace {

// A time step up to this goes as an 8-bit difference.
constexpr uint32_t kMaxShortTimeStep = 255;

}  // namespace

void MSG_WriteDeltaUsercmd(msg_t* msg, const usercmd_t& from, const usercmd_t& to) {
  // Unsigned: a time that went back must travel whole, since the 8 bits only ever add.
  const uint32_t step = uint32_t(to.serverTime) - uint32_t(from.serverTime);
  // From 1000 to 1050 the step is 50 and fits in 8 bits; from 1000 to 990 it wraps to 4294967286,
  // so the whole time is sent.
  if (step > kMaxShortTimeStep) {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, to.serverTime, 32);
  } else {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, int32_t(step), 8);
  }
  // Compares every byte from angles to the end of the struct; a member placed before angles would
  // not count as a change.
  const bool changed =
      std::memcmp(&from.angles, &to.angles, sizeof(usercmd_t) - offsetof(usercmd_t, angles)) != 0;
  MSG_WriteBits(msg, changed ? 1 : 0, 1);
  if (!changed) return;
  for (int i = 0; i < 3; ++i) MSG_WriteDelta(msg, from.angles[i], to.angles[i], 16);
  MSG_WriteDelta(msg, from.forwardmove, to.forwardmove, 8);
  MSG_WriteDelta(msg, from.rightmove, to.rightmove, 8);
  MSG_WriteDelta(msg, from.upmove, to.upmove, 8);
  MSG_WriteDelta(msg, from.aux3, to.aux3, 8);
  MSG_WriteDelta(msg, from.aux4, to.aux4, 8);
  MSG_WriteDelta(msg, from.aux1, to.aux1, 8);
  MSG_WriteDelta(msg, from.aux2, to.aux2, 8);
  MSG_WriteDelta(msg, from.aux0, to.aux0, 3);
}

void MSG_ReadDeltaUsercmd(msg_t* msg, const usercmd_t& from, usercmd_t& to) {
  int32_t serverTime;
  if (MSG_ReadBits(msg, 1) != 0) {
    serverTime = int32_t(uint32_t(from.serverTime) + uint32_t(MSG_ReadBits(msg, 8)));
  } else {
    serverTime = MSG_ReadBits(msg, 32);
  }
  // The time waits in a local because this copy overwrites the whole command, and it must be
  // complete before the early return below.
  to = from;
  to.serverTime = serverTime;
  if (MSG_ReadBits(msg, 1) == 0) return;
  for (int i = 0; i < 3; ++i) to.angles[i] = MSG_ReadDelta(msg, from.angles[i], 16);
  // -128 would have no opposite: it reads as -127.
  auto move = [&](int8_t old) {
    auto value = int8_t(uint8_t(MSG_ReadDelta(msg, old, 8)));
    return value == -128 ? int8_t(-127) : value;
  };
  to.forwardmove = move(from.forwardmove);
  to.rightmove = move(from.rightmove);
  to.upmove = move(from.upmove);
  to.aux3 = uint8_t(MSG_ReadDelta(msg, from.aux3, 8));
  to.aux4 = uint8_t(MSG_ReadDelta(msg, from.aux4, 8));
  to.aux1 = uint8_t(MSG_ReadDelta(msg, from.aux1, 8));
  to.aux2 = uint8_t(MSG_ReadDelta(msg, from.aux2, 8));
  to.aux0 = uint8_t(MSG_ReadDelta(msg, from.aux0, 3));
}
