// The cgame module's command-buffer records. Each record's arguments are decoded whole, in order,
// into storage kept for that record kind, so that a frame of records allocates nothing once the
// vectors have grown to the frame's sizes.
#include "engine/client/cgamecalls/BufferCalls.h"

#include <cstring>
#include <tuple>

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgamecalls/RenderRecords.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/System.h"

namespace CGameCalls {
namespace {

using namespace CGame;

// The table every audio record calls through. It starts as a copy of the engine's own functions
// and stays as it is until SetAudioOps replaces it.
AudioOps audio = SystemAudioOps();

// Decodes the record's arguments in order and hands them to run.
template <typename Msg, typename Run>
void Execute(IPC::Reader& reader, Run&& run) {
  // Each record kind has its own tuple here, overwritten by the next record of that kind. The
  // references given to run point into it, so whatever must outlast the record has to be copied,
  // and run must not execute the same kind of record again.
  static typename Msg::Arguments arguments;
  // The arguments may be only partly decoded after an error, so this path must not come back to
  // the call below.
  if (IPC::ReadError error = reader.TryRead(arguments); error != IPC::ReadError::None) {
    IPC::DropOnReadError(error);
  }
  // The tuple is passed as an lvalue: handlers that take strings and vectors by const reference
  // read the kept storage without a copy.
  std::apply(run, arguments);
}

// Reinterprets the decoded vertices in place, which relies on PolyVert and polyVert_t having the
// same layout; a change to one has to be made to the other.
const polyVert_t* Vertices(const std::vector<PolyVert>& vertices) {
  return reinterpret_cast<const polyVert_t*>(vertices.data());
}

// A count beside the vector it describes must fit in it.
void CheckCount(int64_t count, std::size_t available) {
  // The count may be smaller than the vector, which leaves the rest unused: with 12 elements, 10
  // and 12 pass, while 13 and -1 drop.
  if (count < 0 || uint64_t(count) > available) {
    IPC::DropOnReadError(IPC::ReadError::SizeOutOfRange);
  }
}

// Returns false for a minor it doesn't know without reading anything, which lets BufferCommand try
// the next group with the same reader.
bool AudioRecord(uint32_t minor, IPC::Reader& reader) {
  switch (minor) {
    case StartSoundMsg::id:
      Execute<StartSoundMsg>(
          reader, [](bool hasOrigin, const Vec3& origin, int32_t entity, int32_t sfx) {
            // The op takes a reference to an array of three floats, so the vector's data is viewed
            // as one instead of being copied.
            audio.startSound(hasOrigin, *reinterpret_cast<const float(*)[3]>(origin.data()), entity,
                             sfx);
          });
      return true;
    case StartLocalSoundMsg::id:
      Execute<StartLocalSoundMsg>(reader, [](int32_t sfx) { audio.startLocalSound(sfx); });
      return true;
    // A record without arguments skips Execute, as there is nothing to decode.
    case ClearLoopingSoundsMsg::id:
      audio.clearAllLoopingSounds();
      return true;
    case AddLoopingSoundMsg::id:
      Execute<AddLoopingSoundMsg>(
          reader, [](int32_t entity, int32_t sfx) { audio.addEntityLoopingSound(entity, sfx); });
      return true;
    case StopLoopingSoundMsg::id:
      Execute<StopLoopingSoundMsg>(reader,
                                   [](int32_t entity) { audio.removeEntityLoopingSound(entity); });
      return true;
    case UpdateEntityPositionMsg::id:
      Execute<UpdateEntityPositionMsg>(reader, [](int32_t entity, const Vec3& position) {
        audio.updateEntityPosition(entity, *reinterpret_cast<const float(*)[3]>(position.data()));
      });
      return true;
    case RespatializeMsg::id:
      Execute<RespatializeMsg>(reader, [](int32_t entity, const Axis& axis) {
        // The cast below views the axis as nine contiguous floats; this stops the build if Axis
        // ever gains padding or another element type.
        static_assert(sizeof(Axis) == sizeof(float[3][3]));
        audio.updateListener(entity, *reinterpret_cast<const float(*)[3][3]>(axis.data()));
      });
      return true;
    case StartBackgroundTrackMsg::id:
      Execute<StartBackgroundTrackMsg>(reader,
                                       [](const std::string& leading, const std::string& loop) {
                                         audio.startMusic(leading, loop);
                                       });
      return true;
    case StopBackgroundTrackMsg::id:
      audio.stopMusic();
      return true;
    case UpdateEntityVelocityMsg::id:
      Execute<UpdateEntityVelocityMsg>(reader, [](int32_t entity, const Vec3& velocity) {
        audio.updateEntityVelocity(entity, *reinterpret_cast<const float(*)[3]>(velocity.data()));
      });
      return true;
    // The same two ops as the separate position and velocity records, position first, from one
    // record.
    case UpdateEntityPositionVelocityMsg::id:
      Execute<UpdateEntityPositionVelocityMsg>(reader, [](int32_t entity, const Vec3& position,
                                                          const Vec3& velocity) {
        audio.updateEntityPosition(entity, *reinterpret_cast<const float(*)[3]>(position.data()));
        audio.updateEntityVelocity(entity, *reinterpret_cast<const float(*)[3]>(velocity.data()));
      });
      return true;
    case SetReverbMsg::id:
      Execute<SetReverbMsg>(reader, [](int32_t slot, const std::string& name, float ratio) {
        audio.setReverb(slot, name, ratio);
      });
      return true;
    case BeginRegistrationMsg::id:
      audio.beginRegistration();
      return true;
    case EndRegistrationMsg::id:
      audio.endRegistration();
      return true;
    default:
      return false;
  }
}

bool SceneRecord(uint32_t minor, IPC::Reader& reader) {
  switch (minor) {
    case ClearSceneMsg::id:
      re.ClearScene();
      return true;
    case AddRefEntityToSceneMsg::id:
      // The address of the conversion's result is taken, so RendererEntity has to return a
      // reference to something that lives through the call. RendererView below is used the same
      // way.
      Execute<AddRefEntityToSceneMsg>(
          reader, [](const RefEntity& entity) { re.AddRefEntityToScene(&RendererEntity(entity)); });
      return true;
    case AddPolyToSceneMsg::id:
      Execute<AddPolyToSceneMsg>(reader, [](int32_t shader, const std::vector<PolyVert>& verts) {
        // The count is the vector's own size, so unlike the records that send a count beside their
        // vertices this one needs no check.
        re.AddOnePolyToScene(shader, int(verts.size()), Vertices(verts));
      });
      return true;
    case AddPolysToSceneMsg::id:
      Execute<AddPolysToSceneMsg>(reader, [](int32_t shader, const std::vector<PolyVert>& verts,
                                             int32_t perPolygon, int32_t polygons) {
        // Each factor is tested by itself, because two negative ones give a positive product: -2
        // times -3 would pass as 6 vertices.
        if (perPolygon < 0 || polygons < 0) IPC::DropOnReadError(IPC::ReadError::SizeOutOfRange);
        // The product is taken in 64 bits: 65536 vertices for each of 65536 polygons would wrap to
        // 0 in 32 bits and pass. With 3 per polygon and 5 polygons, at least 15 vertices must have
        // come.
        CheckCount(int64_t(perPolygon) * polygons, verts.size());
        re.AddPolyToScene(shader, perPolygon, Vertices(verts), polygons, verts.size());
      });
      return true;
    case AddLightToSceneMsg::id:
      Execute<AddLightToSceneMsg>(
          reader, [](const Vec3& origin, float radius, float intensity, float r, float g, float b,
                     int32_t shader, int32_t flags) {
            re.AddLightToScene(origin.data(), radius, intensity, r, g, b, shader, flags);
          });
      return true;
    case AddScaledLightToSceneMsg::id:
      Execute<AddScaledLightToSceneMsg>(
          reader, [](const Vec3& origin, float radius, float r, float g, float b) {
            re.AddScaledLightToScene(origin.data(), radius, r, g, b);
          });
      return true;
    case RenderSceneMsg::id:
      Execute<RenderSceneMsg>(reader,
                              [](const RefDef& view) { re.RenderScene(&RendererView(view)); });
      return true;
    case AddVisTestToSceneMsg::id:
      Execute<AddVisTestToSceneMsg>(
          reader, [](int32_t visTest, const Vec3& position, float depth, float area) {
            re.AddVisTestToScene(visTest, position.data(), depth, area);
          });
      return true;
    case UnregisterVisTestMsg::id:
      Execute<UnregisterVisTestMsg>(reader, [](int32_t visTest) { re.ReleaseVisTest(visTest); });
      return true;
    case SetColorGradingMsg::id:
      Execute<SetColorGradingMsg>(
          reader, [](int32_t slot, int32_t shader) { re.SetColorGrading(slot, shader); });
      return true;
    default:
      return false;
  }
}

// The last group tried: 2D drawing and the state it uses, such as scissor, matrix, colour and clip
// region.
bool DrawRecord(uint32_t minor, IPC::Reader& reader) {
  switch (minor) {
    case ScissorEnableMsg::id:
      Execute<ScissorEnableMsg>(reader, [](bool enable) { re.ScissorEnable(enable); });
      return true;
    case ScissorSetMsg::id:
      Execute<ScissorSetMsg>(
          reader, [](int32_t x, int32_t y, int32_t w, int32_t h) { re.ScissorSet(x, y, w, h); });
      return true;
    case Add2dPolysIndexedMsg::id:
      Execute<Add2dPolysIndexedMsg>(reader, [](const std::vector<PolyVert>& verts, int32_t numVerts,
                                               const std::vector<int32_t>& indexes,
                                               int32_t numIndexes, int32_t x, int32_t y,
                                               int32_t shader) {
        // Both counts are held against their own vectors before the renderer gets the bare
        // pointers, which carry no length.
        CheckCount(numVerts, verts.size());
        CheckCount(numIndexes, indexes.size());
        re.Add2dPolysIndexed(Vertices(verts), numVerts, indexes.data(), numIndexes, x, y, shader);
      });
      return true;
    case SetMatrixTransformMsg::id:
      Execute<SetMatrixTransformMsg>(
          reader, [](const Matrix4& matrix) { re.SetMatrixTransform(matrix.data()); });
      return true;
    case ResetMatrixTransformMsg::id:
      re.ResetMatrixTransform();
      return true;
    case SetColorMsg::id:
      Execute<SetColorMsg>(reader, [](const Color4& color) { re.SetColor(color.data()); });
      return true;
    case SetClipRegionMsg::id:
      Execute<SetClipRegionMsg>(reader,
                                [](const Color4& region) { re.SetClipRegion(region.data()); });
      return true;
    case ResetClipRegionMsg::id:
      // The renderer has no separate reset call in use here: a null region stands for no clip
      // region.
      re.SetClipRegion(nullptr);
      return true;
    case DrawStretchPicMsg::id:
      Execute<DrawStretchPicMsg>(
          reader, [](float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                     int32_t shader) { re.DrawStretchPic(x, y, w, h, s1, t1, s2, t2, shader); });
      return true;
    case DrawRotatedPicMsg::id:
      Execute<DrawRotatedPicMsg>(reader, [](float x, float y, float w, float h, float s1, float t1,
                                            float s2, float t2, int32_t shader, float angle) {
        re.DrawRotatedPic(x, y, w, h, s1, t1, s2, t2, shader, angle);
      });
      return true;
    default:
      return false;
  }
}

}  // namespace

const AudioOps& SystemAudioOps() {
  // The initialisers follow the order of AudioOps's members. Several take the same arguments, such
  // as the position and velocity updates or the calls without any, so a swapped pair would still
  // compile. Being local, the table is built on the first call, which is what lets the file's own
  // audio table be initialised from it.
  static const AudioOps ops{Audio::StartSound,
                            Audio::StartLocalSound,
                            Audio::ClearAllLoopingSounds,
                            Audio::AddEntityLoopingSound,
                            Audio::RemoveEntityLoopingSound,
                            Audio::UpdateEntityPosition,
                            Audio::UpdateEntityVelocity,
                            Audio::UpdateListener,
                            Audio::StartMusic,
                            Audio::StopMusic,
                            Audio::SetReverb,
                            Audio::BeginRegistration,
                            Audio::EndRegistration};
  return ops;
}

// Copies the table, so the caller's need not outlive the call. Passing SystemAudioOps() puts the
// engine's functions back.
void SetAudioOps(const AudioOps& ops) { audio = ops; }

void BufferCommand(uint32_t minor, IPC::Reader& reader) {
  // The groups are tried in turn and the first that knows the minor runs the record; the short
  // circuit keeps the others from seeing a reader that has already been consumed.
  if (AudioRecord(minor, reader) || SceneRecord(minor, reader) || DrawRecord(minor, reader)) {
    return;
  }
  // A number unknown to all three groups ends in a drop; the record is not skipped.
  Sys::Drop("Bad minor CGame QVM Command Buffer number: %d", minor);
}

}  // namespace CGameCalls
