// Hands arbitrary 2D polygon calls, as the cgame module makes them, to the GL-free command queue
// (Fuzz2dPolys.h has the input format). Every refused call leaves the frame as it was; every
// queued command points at copies inside the frame's arrays whose indexes name its vertices.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/commands/FrontEnd2D.h"
#include "engine/renderer/commands/Fuzz2dPolys.h"
#include "engine/renderer/commands/tests/QueueWithoutGL.h"

namespace {

using namespace Fuzz2dPolys;

// Sets r_maxpolyverts before the queue starts, since the start registers the settings and then
// creates the frame data; CheckFrame later takes the same setting as the room of the arrays.
void SetUp() {
  FuzzSupport::SilenceLog();
  Cvar_Set("r_maxpolyverts", kMaxPolyVerts);
  // Static because shaderArrays and rendererGlobals keep its address after this function returns.
  static shader_t defaultShader{};
  TestSupport::StartQueueWithoutGL(defaultShader);
}

// The end counts as inside, because callers pass the address one past their last vertex: with 100
// bytes, first + 100 passes and first + 101 fails. Integers are compared, as ordering pointers
// into unrelated objects has no defined result.
bool Inside(const void* pointer, const void* first, std::size_t bytes) {
  auto at = reinterpret_cast<uintptr_t>(pointer), begin = reinterpret_cast<uintptr_t>(first);
  return at >= begin && at <= begin + bytes;
}

// The frame as every call must leave it.
void CheckFrame() {
  const SceneCounters& scene = rendererGlobals.scene;
  // One setting bounds both the vertices and the indexes.
  const int room = r_maxpolyverts->integer;
  if (scene.numPolyVerts < 0 || scene.numPolyVerts > room) std::abort();
  if (scene.numPolyIndexes < 0 || scene.numPolyIndexes > room) std::abort();
  const BackEndFrameData& frame = *backEndData[0];
  const RenderCommandList& list = frame.commands;
  if (list.used < 0 || list.used > kCommandAreaSize - kEndOfListReserve) std::abort();
  const std::size_t vertexBytes = std::size_t(room) * sizeof(polyVert_t);
  // Commands carry no length, so each branch must step by the size of exactly the class it
  // recognised.
  for (int offset = 0; offset < list.used;) {
    const auto* command = reinterpret_cast<const RenderCommand*>(list.cmds + offset);
    if (const auto* fan = dynamic_cast<const Poly2dCommand*>(command)) {
      if (!Inside(fan->verts + fan->numverts, frame.polyVerts, vertexBytes)) std::abort();
      offset += int(sizeof(Poly2dCommand));
    } else if (const auto* indexed = dynamic_cast<const Poly2dIndexedCommand*>(command)) {
      if (!Inside(indexed->verts + indexed->numverts, frame.polyVerts, vertexBytes)) std::abort();
      for (int i = 0; i < indexed->numIndexes; ++i) {
        // Indexes count from the command's own first vertex: with 3 vertices, 0 to 2 pass.
        if (indexed->indexes[i] < 0 || indexed->indexes[i] >= indexed->numverts) std::abort();
      }
      offset += int(sizeof(Poly2dIndexedCommand));
    } else {
      // The operations queue just the two polygon commands, so another type means the list is
      // damaged.
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  static std::vector<polyVert_t> verts;
  static std::vector<int> indexes;
  // Starts each input with an empty frame, so a failure does not depend on the inputs before it.
  R_InitNextFrame();
  FuzzSupport::ByteReader in{data, size};
  for (uint8_t operation; in.Byte(operation);) {
    // The remainder gives every byte value a meaning, so no input is wasted on unknown operations.
    switch (operation % OPERATIONS) {
      case POLYS: {
        int32_t numverts = in.Int();
        qhandle_t shader = in.Int();
        in.Array(verts, numverts, kMaxArrayVertexes);
        RE_Add2dPolys(verts.data(), numverts, shader);
        break;
      }
      case INDEXED: {
        int32_t numverts = in.Int(), numindexes = in.Int();
        int32_t x = in.Int(), y = in.Int();
        qhandle_t shader = in.Int();
        in.Array(verts, numverts, kMaxArrayVertexes);
        in.Array(indexes, numindexes, kMaxArrayIndexes);
        RE_Add2dPolysIndexed(verts.data(), numverts, indexes.data(), numindexes, x, y, shader);
        break;
      }
      default:
        R_InitNextFrame();
        break;
    }
    // Checked after each operation, so an abort points at the call that broke the frame.
    CheckFrame();
  }
  return 0;
}
