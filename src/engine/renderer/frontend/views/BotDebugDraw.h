// The bot debug draw: the commands the game's server side hands over as a byte stream, decoded
// into debug geometry batches at the end of a view.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Decodes stream into the debug-draw batches. A stream that ends inside a command's operands drops
// ("IPC: Unexpected end of message"); an unknown opcode or primitive warns and ends the decoding.
void R_DecodeBotDebugDraw(const std::vector<uint8_t>& stream);
