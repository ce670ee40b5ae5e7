// A received UDP packet, queued for the event loop like input events.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Events.h"
#include "engine/network/NetAddress.h"

namespace Sys {

struct PacketEvent : EventBase {
  PacketEvent(const netadr_t& source, std::vector<uint8_t> bytes)
      : EventBase(EventType::PACKET), from(source), data(std::move(bytes)) {}
  netadr_t from;
  std::vector<uint8_t> data;
};

}  // namespace Sys
