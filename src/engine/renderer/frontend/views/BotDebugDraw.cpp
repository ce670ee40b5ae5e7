/*
 * Turns a view's byte stream into calls on the debug-draw recorder. Recording is reset, the shared
 * reader is loaded, and one opcode with its operands is decoded per step until the bytes run out,
 * DONE arrives or a command is malformed. The order of the reads in each case is the stream's
 * layout, so it must match the writer's.
 */
#include "engine/renderer/frontend/views/BotDebugDraw.h"

#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "engine/core/Log.h"
#include "engine/renderer/frontend/views/DebugDraw.h"

namespace {

// The position in the list is the opcode byte, from BEGIN as 0 to DONE as 5; 6 and above match no
// case and end as malformed.
enum class BotDebugDrawOp : uint8_t { BEGIN, END, DEPTH_MASK, VERTEX, TEXTURED_VERTEX, DONE };

// Kept between views: a reused reader keeps its storage.
IPC::Reader reader;

void ReadPosition(vec3_t position) {
  for (int i = 0; i < 3; ++i) position[i] = reader.Read<float>();
}

bool Malformed() {
  Log::Warn("malformed bot debug draw commands");
  return false;
}

// False at the end of the commands or on a malformed one.
bool DecodeOne() {
  auto op = BotDebugDrawOp(reader.Read<uint8_t>());
  switch (op) {
    case BotDebugDrawOp::BEGIN: {
      uint8_t kind = reader.Read<uint8_t>();
      float size = reader.Read<float>();
      if (kind >= kDebugDrawKinds) return Malformed();
      R_RecordDebugDrawBegin(debugDrawKind_t(kind), size);
      return true;
    }
    case BotDebugDrawOp::END:
      R_RecordDebugDrawEnd();
      return true;
    case BotDebugDrawOp::DEPTH_MASK:
      // The lowest bit alone decides: 2 turns depth writes off, 3 turns them on.
      R_RecordDebugDrawDepthMask((reader.Read<uint8_t>() & 1) != 0);
      return true;
    case BotDebugDrawOp::VERTEX:
    case BotDebugDrawOp::TEXTURED_VERTEX: {
      vec3_t position;
      ReadPosition(position);
      uint32_t color = reader.Read<uint32_t>();
      if (op == BotDebugDrawOp::VERTEX) {
        R_RecordDebugDrawVertex(position, color, nullptr);
      } else {
        // Braced initialisers run left to right, which fixes the order of the two reads.
        vec2_t texCoord = {reader.Read<float>(), reader.Read<float>()};
        R_RecordDebugDrawVertex(position, color, texCoord);
      }
      return true;
    }
    case BotDebugDrawOp::DONE:
      return false;
  }
  return Malformed();
}

}  // namespace

void R_DecodeBotDebugDraw(const std::vector<uint8_t>& stream) {
  R_RecordDebugDrawStart();
  reader.Reset();
  reader.AppendData(stream.data(), stream.size());
  while (reader.BytesLeft() > 0) {
    if (!DecodeOne()) break;
  }
}
