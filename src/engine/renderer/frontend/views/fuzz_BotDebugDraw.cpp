// Decodes arbitrary bytes as the bot debug-draw stream the game's server side hands over. A stream
// either decodes or drops; every recorded batch holds whole vertices of the recording, within its
// kind's limit.
#include <cstdlib>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/views/BotDebugDraw.h"
#include "engine/renderer/frontend/views/DebugDraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (FuzzSupport::SilenceLog(), true);
  (void)ready;
  static std::vector<uint8_t> stream;
  stream.assign(data, data + size);
  Sys::ForgetDrops();
  // Each input as the first view of a frame.
  DebugDrawRecording& recording = R_CurrentDebugDraw();
  recording.batches.clear();
  recording.vertexes.clear();
  try {
    R_DecodeBotDebugDraw(stream);
  } catch (const Sys::DropErr&) {
  }
  int next = 0;
  for (const DebugDrawBatch& batch : recording.batches) {
    if (int(batch.kind) >= kDebugDrawKinds || batch.firstVertex != next) std::abort();
    if (batch.numVertexes < 0 || batch.numVertexes > DebugDrawVertexLimit(batch.kind)) std::abort();
    next += batch.numVertexes;
  }
  if (next > int(recording.vertexes.size())) std::abort();
  return 0;
}
