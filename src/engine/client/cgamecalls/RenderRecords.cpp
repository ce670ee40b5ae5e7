/*
 * Converts scene records between the module's layout and the renderer's. RendererEntity and
 * RendererView go towards the renderer, ModuleSkeleton comes back. Plain parts are copied as raw
 * bytes, which the assertions on sizes and offsets make possible; a skeleton is copied by field,
 * with only the bones in use.
 */
#include "engine/client/cgamecalls/RenderRecords.h"

#include <cstddef>
#include <cstring>

namespace CGameCalls {
namespace {

using CGame::kBoneSize;

static_assert(sizeof(CGame::PolyVert) == sizeof(polyVert_t));
static_assert(sizeof(CGame::RefDef) == sizeof(refdef_t));
// One copy fills everything before the skeleton, so the renderer's skeleton must start exactly
// where the module's fields end.
static_assert(CGame::kRefEntityFieldsSize == offsetof(refEntity_t, skeleton));
static_assert(CGame::kMaxSkeletonBones == uint32_t(kMaxSkeletonBones));
static_assert(kBoneSize == sizeof(refBone_t));

}  // namespace

const refEntity_t& RendererEntity(const CGame::RefEntity& entity) {
  // Only the bones a previous entity set are cleared again: most entities have none.
  static refEntity_t out{};
  static int setBones = 0;
  const CGame::RefSkeleton& skeleton = entity.skeleton;
  const int bones = skeleton.numBones;
  std::memcpy(static_cast<void*>(&out), entity.fields, sizeof(entity.fields));
  out.skeleton.type = refSkeletonType_t(skeleton.type);
  out.skeleton.numBones = int16_t(bones);
  std::memcpy(out.skeleton.bounds, skeleton.bounds, sizeof(out.skeleton.bounds));
  out.skeleton.scale = skeleton.scale;
  std::memcpy(static_cast<void*>(out.skeleton.bones), skeleton.bones.data(),
              std::size_t(bones) * kBoneSize);
  // An entity of 40 bones followed by one of 10 clears bones 10 to 39. In the opposite order
  // nothing is cleared, as the copy has overwritten the old ones.
  if (setBones > bones) {
    std::memset(static_cast<void*>(out.skeleton.bones + bones), 0,
                std::size_t(setBones - bones) * kBoneSize);
  }
  setBones = bones;
  return out;
}

const refdef_t& RendererView(const CGame::RefDef& view) {
  static refdef_t out;
  std::memcpy(static_cast<void*>(&out), view.bytes, sizeof(view.bytes));
  return out;
}

void ModuleSkeleton(const refSkeleton_t& skeleton, CGame::RefSkeleton& out) {
  // A count of 300 becomes 0, while type, bounds and scale are still sent.
  const int bones =
      skeleton.numBones >= 0 && skeleton.numBones <= kMaxSkeletonBones ? skeleton.numBones : 0;
  out.type = int32_t(skeleton.type);
  out.numBones = uint16_t(bones);
  std::memcpy(out.bounds, skeleton.bounds, sizeof(out.bounds));
  out.scale = skeleton.scale;
  std::memcpy(out.bones.data(), static_cast<const void*>(skeleton.bones),
              std::size_t(bones) * kBoneSize);
}

}  // namespace CGameCalls
