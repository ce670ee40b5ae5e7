// The cgame module's renderer queries that carry structured data: decals, tags, skeletons, light
// samples, point visibility, shader and bone names. Main thread only.
#pragma once

#include <cstdint>

#include "common/ipc/Channel.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/Renderer.h"

struct refSkeleton_t;

namespace CGameCalls {

using markFragmentSpan_t = ::markFragmentSpan_t;
using tagOrientation_t = ::tagOrientation_t;

// The renderer operations the queries reach.
// Decals, tags, bones, skeletons, light and point visibility are the renderer's (no fragment, -1, a
// zero skeleton, no light and nothing visible before it starts).
struct QueryOps {
  int (*projectMark)(int numPoints, const vec3_t* points, const vec3_t projection, int maxPoints,
                     vec3_t* pointBuffer, int maxFragments, markFragmentSpan_t* fragmentBuffer);
  int (*interpolateTag)(tagOrientation_t* tag, const refEntity_t* entity, const char* tagName,
                        int startIndex);
  int (*findBoneIndex)(qhandle_t model, const char* boneName);
  int (*buildSkeleton)(refSkeleton_t* skeleton, qhandle_t animation, int startFrame, int endFrame,
                       float fraction, bool clearOrigin);
  int (*lightForPoint)(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction);
  bool (*pointsVisible)(const vec3_t a, const vec3_t b);
  bool (*pointsVisibleExtended)(const vec3_t a, const vec3_t b);
};
const QueryOps& RendererQueryOps();
void SetQueryOps(const QueryOps& ops);

// The buffers the decal queries hand the renderer are at most this large, whatever the module
// asks for.
constexpr int kMaxMarkPoints = 1024;
constexpr int kMaxMarkFragments = 256;

// Serves the minor when it is one of these queries; false for any other minor.
bool RendererQueryCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);

}  // namespace CGameCalls
