/*
 * Answers the module's questions that the renderer has to compute. RendererQueryCall picks the
 * handler, which turns the decoded data into the renderer's types, calls through the replaceable
 * table in ops and turns the result back; only the shader name is asked of the export table
 * directly. The default entries look at the renderer's export pointers at the time of the call, so
 * the table can be built before the renderer has started.
 */
#include "engine/client/cgamecalls/RendererQueries.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgamecalls/RenderRecords.h"
#include "engine/client/state/ClientState.h"
#include "engine/renderer/state/SceneRecords.h"

namespace CGameCalls {
namespace {

using namespace CGame;

// The vectors are handed to the renderer by pointer cast and the orientation is copied as bytes,
// so the sizes must agree for elements to line up.
static_assert(sizeof(MarkFragment) == sizeof(markFragmentSpan_t));
static_assert(sizeof(Orientation) == sizeof(tagOrientation_t));
static_assert(sizeof(Vec3) == sizeof(vec3_t));

int RendererMarks(int numPoints, const vec3_t* points, const vec3_t projection, int maxPoints,
                  vec3_t* pointBuffer, int maxFragments, markFragmentSpan_t* fragmentBuffer) {
  return re.ProjectMark != nullptr ? re.ProjectMark(numPoints, points, projection, maxPoints,
                                                    pointBuffer, maxFragments, fragmentBuffer)
                                   : 0;
}
// Without a renderer the tag is left as it was passed in, so the caller has to clear it
// beforehand, as LerpTag does.
int RendererTag(tagOrientation_t* tag, const refEntity_t* entity, const char* name, int start) {
  return re.LerpTag != nullptr ? re.LerpTag(tag, entity, name, start) : -1;
}
int RendererBone(qhandle_t model, const char* name) {
  return re.BoneIndex != nullptr ? re.BoneIndex(model, name) : -1;
}
int RendererSkeleton(refSkeleton_t* skeleton, qhandle_t animation, int startFrame, int endFrame,
                     float fraction, bool clearOrigin) {
  // The result is a truth value: 1 for any non-zero answer of the renderer, otherwise 0.
  return re.BuildSkeleton != nullptr &&
         re.BuildSkeleton(skeleton, animation, startFrame, endFrame, fraction, clearOrigin);
}
int RendererLight(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction) {
  return re.LightForPoint != nullptr ? re.LightForPoint(point, ambient, directed, direction) : 0;
}
// Without a world the renderer drops: a module asks about points of a level it has loaded.
bool RendererVisible(const vec3_t a, const vec3_t b) {
  return re.PointsVisible != nullptr && re.PointsVisible(a, b) != 0;
}
bool RendererVisibleExtended(const vec3_t a, const vec3_t b) {
  return re.PointsVisibleExtended != nullptr && re.PointsVisibleExtended(a, b) != 0;
}

// The table that the handlers call through, a copy of the defaults until SetQueryOps replaces it.
QueryOps ops = RendererQueryOps();

// A capacity the module gives: negative is a violation, a large one is cut to the limit.
int Capacity(int32_t requested, int limit) {
  if (requested < 0) IPC::DropOnReadError(IPC::ReadError::SizeOutOfRange);
  // With a limit of 1024 a request for 5000 gives 1024 and one for 100 stays 100. Zero is allowed
  // and gives an empty buffer.
  return std::min<int>(requested, limit);
}

// A vector's elements are contiguous and a Vec3 has the size asserted above, so the renderer can
// treat them as its own array of points.
vec3_t* Points(std::vector<Vec3>& points) { return reinterpret_cast<vec3_t*>(points.data()); }
const vec3_t* Points(const std::vector<Vec3>& points) {
  return reinterpret_cast<const vec3_t*>(points.data());
}

// One decal into zero-filled buffers of the capacities; the fragments are cut to those written.
void ProjectMark(const std::vector<Vec3>& points, const Vec3& projection, int pointCapacity,
                 int fragmentCapacity, std::vector<Vec3>& pointBuffer,
                 std::vector<MarkFragment>& fragments) {
  // Each element is set to zero, so slots the renderer does not write go back as zeros.
  pointBuffer.assign(std::size_t(pointCapacity), Vec3{});
  fragments.assign(std::size_t(fragmentCapacity), MarkFragment{});
  const int n = ops.projectMark(int(points.size()), Points(points), projection.data(),
                                pointCapacity, Points(pointBuffer), fragmentCapacity,
                                reinterpret_cast<markFragmentSpan_t*>(fragments.data()));
  // The renderer's count is not used as it comes: -1 becomes 0 and 300 with a capacity of 256
  // becomes 256, so the resize can only shorten the list.
  fragments.resize(std::size_t(std::clamp(n, 0, fragmentCapacity)));
}

void MarkFragments(const std::vector<Vec3>& points, const Vec3& projection, int32_t pointCapacity,
                   int32_t fragmentCapacity, std::vector<Vec3>& pointBuffer,
                   std::vector<MarkFragment>& fragments) {
  // The point buffer goes back at its full capacity here, however few points are used; only the
  // batch call trims it.
  ProjectMark(points, projection, Capacity(pointCapacity, kMaxMarkPoints),
              Capacity(fragmentCapacity, kMaxMarkFragments), pointBuffer, fragments);
}

// CL_ProjectMarkBatch: only the points the fragments use go back.
void MarkFragmentsBatch(int32_t pointCapacity, int32_t fragmentCapacity,
                        const std::vector<MarkFragmentsRequest>& requests,
                        std::vector<MarkFragmentsResult>& results) {
  // The capacities hold for each request separately, not for the batch as a whole. They are
  // checked once, before the first decal, so a negative one drops before any work is done.
  const int points = Capacity(pointCapacity, kMaxMarkPoints);
  const int fragmentsCapacity = Capacity(fragmentCapacity, kMaxMarkFragments);
  // Results keep the order and number of the requests; a decal that hits nothing still has its
  // empty entry.
  results.resize(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto& [pointBuffer, fragments] = results[i];
    ProjectMark(requests[i].first, requests[i].second, points, fragmentsCapacity, pointBuffer,
                fragments);
    // Without fragments no point is referred to, and back() below needs at least one element.
    if (fragments.empty()) {
      pointBuffer.clear();
      continue;
    }
    const MarkFragment& last = fragments.back();
    // The end of the last fragment is taken as the number of points in use, which relies on the
    // renderer laying fragments out in ascending order. A last fragment with first point 12 and 4
    // points keeps 16. The sum is made in 64 bits so that it cannot overflow before the clamp.
    const int64_t used = int64_t(last.firstPoint) + last.numPoints;
    pointBuffer.resize(std::size_t(std::clamp<int64_t>(used, 0, points)));
  }
}

void LerpTag(const RefEntity& entity, const std::string& tagName, int32_t startIndex,
             Orientation& tag, int32_t& result) {
  // Cleared first, so a tag that is not found goes back as zeros and not as leftover stack data.
  tagOrientation_t orientation{};
  // The converted entity lives in storage that the next conversion overwrites, so it is used
  // within this one call and not kept.
  result = ops.interpolateTag(&orientation, &RendererEntity(entity), tagName.c_str(), startIndex);
  std::memcpy(&tag, &orientation, sizeof(tag));
}

void BuildSkeleton(int32_t animation, int32_t startFrame, int32_t endFrame, float fraction,
                   bool clearOrigin, RefSkeleton& skeleton, int32_t& result) {
  static refSkeleton_t built;
  // The static skeleton still holds the previous answer. Once cleared, a build that writes nothing
  // gives a bone count of 0.
  std::memset(static_cast<void*>(&built), 0, sizeof(built));
  result = ops.buildSkeleton(&built, animation, startFrame, endFrame, fraction, clearOrigin);
  // Converted whether or not the build succeeded; the module has to look at the result to tell.
  ModuleSkeleton(built, skeleton);
}

void LightForPoint(const Vec3& point, Vec3& ambient, Vec3& directed, Vec3& direction,
                   int32_t& result) {
  // Cleared before the call, so the module reads zeros when there is no light to report.
  ambient = directed = direction = Vec3{};
  result = ops.lightForPoint(point.data(), ambient.data(), directed.data(), direction.data());
}

}  // namespace

const QueryOps& RendererQueryOps() {
  // The order must follow the fields of QueryOps. The two visibility functions have the same
  // signature, so swapping them would still compile and exchange the answers of InPVS and InPVVS.
  static const QueryOps defaults{RendererMarks,          RendererTag,   RendererBone,
                                 RendererSkeleton,       RendererLight, RendererVisible,
                                 RendererVisibleExtended};
  return defaults;
}

// Replaces the whole table for later queries. The handlers call its entries without a null test,
// so a replacement has to fill every one that will be used.
void SetQueryOps(const QueryOps& replacement) { ops = replacement; }

bool RendererQueryCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  switch (minor) {
    case MarkFragmentsMsg::id:
      channel.HandleMsg<MarkFragmentsMsg>(reader, MarkFragments);
      return true;
    case BatchMarkFragmentsMsg::id:
      channel.HandleMsg<BatchMarkFragmentsMsg>(reader, MarkFragmentsBatch);
      return true;
    case GetShaderNameMsg::id:
      channel.HandleMsg<GetShaderNameMsg>(reader, [](int32_t shader, std::string& name) {
        const char* text = re.GetShaderName(shader);
        // A std::string cannot be built from a null pointer, so a shader without a name is
        // answered with an empty text.
        name = text != nullptr ? text : "";
      });
      return true;
    case InPVVSMsg::id:
      channel.HandleMsg<InPVVSMsg>(reader, [](const Vec3& a, const Vec3& b, bool& visible) {
        visible = ops.pointsVisibleExtended(a.data(), b.data());
      });
      return true;
    case LerpTagMsg::id:
      channel.HandleMsg<LerpTagMsg>(reader, LerpTag);
      return true;
    case InPVSMsg::id:
      channel.HandleMsg<InPVSMsg>(reader, [](const Vec3& a, const Vec3& b, bool& visible) {
        visible = ops.pointsVisible(a.data(), b.data());
      });
      return true;
    case BatchInPVSMsg::id:
      channel.HandleMsg<BatchInPVSMsg>(reader, [](const Vec3& a, const std::vector<Vec3>& points,
                                                  std::vector<uint8_t>& visible) {
        // One byte per point in the order of the request, 1 for visible and 0 for hidden; no
        // points give an empty answer.
        visible.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
          visible[i] = ops.pointsVisible(a.data(), points[i].data()) ? 1 : 0;
        }
      });
      return true;
    case LightForPointMsg::id:
      channel.HandleMsg<LightForPointMsg>(reader, LightForPoint);
      return true;
    case BuildSkeletonMsg::id:
      channel.HandleMsg<BuildSkeletonMsg>(reader, BuildSkeleton);
      return true;
    case BoneIndexMsg::id:
      channel.HandleMsg<BoneIndexMsg>(reader,
                                      [](int32_t model, const std::string& name, int32_t& index) {
                                        index = ops.findBoneIndex(model, name.c_str());
                                      });
      return true;
    default:
      // The reader has not been touched here, so the caller can offer the message to the next
      // group.
      return false;
  }
}

}  // namespace CGameCalls
