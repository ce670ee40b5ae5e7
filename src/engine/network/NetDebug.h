// The packet-tracing switches "showpackets" and "showdrop". The engine's initialisation registers
// them; whoever reads first registers them with the same default and flags. Main thread only.
#pragma once

#include "engine/core/CvarRegistry.h"

namespace Net {

inline int ShowPackets() {
  static const cvar_t* showPackets = Cvar_Get("showpackets", "0", Cvar::TEMPORARY);
  return showPackets != nullptr ? showPackets->integer : 0;
}

inline int ShowDrop() {
  static const cvar_t* showDrop = Cvar_Get("showdrop", "0", Cvar::TEMPORARY);
  return showDrop != nullptr ? showDrop->integer : 0;
}

}  // namespace Net
