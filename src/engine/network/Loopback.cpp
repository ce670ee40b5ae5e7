// The in-process loopback between the local client and the local listen server: one queue per
// side, each a ring of slots that keeps the newest packets when the reader falls behind.
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/SocketState.h"
#include "engine/network/UdpSockets.h"

namespace Net {
namespace {

struct LoopSlot {
  uint8_t data[kLoopbackSlotSize];
  int length;
};

// The counters only grow; unsigned arithmetic keeps their distance right across the wrap.
struct LoopQueue {
  LoopSlot slots[kLoopbackSlots];
  uint32_t get;
  uint32_t send;
};

LoopQueue queues[2];

LoopQueue& QueueOf(int side) {
  if (side != NS_CLIENT && side != NS_SERVER) Sys::Error("loopback: bad side %d", side);
  return queues[side];
}

}  // namespace

void SendLoopPacket(int fromSide, const void* data, int length) {
  LoopQueue& queue = QueueOf(fromSide ^ 1);
  if (length < 0 || length > kLoopbackSlotSize) {
    Log::Notice("NET_SendPacket: oversize packet of %i bytes discarded", length);
    return;
  }
  LoopSlot& slot = queue.slots[queue.send % kLoopbackSlots];
  std::memcpy(slot.data, data, size_t(length));
  slot.length = length;
  ++queue.send;
}

}  // namespace Net

bool NET_GetLoopPacket(netsrc_t side, netadr_t* from, msg_t* message) {
  Net::LoopQueue& queue = Net::QueueOf(side);
  if (queue.send - queue.get > uint32_t(Net::kLoopbackSlots)) {
    queue.get = queue.send - Net::kLoopbackSlots;
  }
  while (queue.get != queue.send) {
    const Net::LoopSlot& slot = queue.slots[queue.get % Net::kLoopbackSlots];
    ++queue.get;
    if (slot.length > message->maxsize) {
      Log::Notice("NET_GetLoopPacket: packet of %i bytes does not fit in %i, discarded",
                  slot.length, message->maxsize);
      continue;
    }
    std::memcpy(message->data, slot.data, size_t(slot.length));
    message->cursize = slot.length;
    message->readcount = 0;
    message->bit = 0;
    *from = netadr_t{};
    from->type = NA_LOOPBACK;
    return true;
  }
  return false;
}
