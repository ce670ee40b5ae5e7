// The cgame module's own system calls (major 0), shared by the engine's dispatch and the modules.
// They keep the numbering of the older bytecode interface: one flat list of minors, some answered
// (SyncMessage), some only executed. The minors missing here travel in the command buffer; 38 is
// not used.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Message.h"
#include "common/ipc/Serialize.h"
#include "engine/core/System.h"
#include "engine/network/Protocol.h"

namespace CGame {

using Vec3 = std::array<float, 3>;
// A key as kind then id (Keyboard::Key).
using KeyValue = std::pair<int32_t, int32_t>;

struct MarkFragment {
  int32_t firstPoint;
  int32_t numPoints;
};
struct Orientation {
  float origin[3];
  float axis[3][3];
};
static_assert(sizeof(Orientation) == 48);

// A skeleton: on the channel its bones go without a count of their own, after the header.
constexpr uint32_t kMaxSkeletonBones = 256;
constexpr std::size_t kBoneSize = 48;
struct RefSkeleton {
  int32_t type;
  uint16_t numBones;
  float bounds[2][3];
  float scale;
  std::array<std::array<uint8_t, kBoneSize>, kMaxSkeletonBones> bones;
};
// The entity's fields before its skeleton travel raw.
constexpr std::size_t kRefEntityFieldsSize = 144;
struct RefEntity {
  uint8_t fields[kRefEntityFieldsSize];
  RefSkeleton skeleton;
};

// One snapshot as the module reads it (minor 5). When not valid every other field is zero.
constexpr std::size_t kAreaMaskBytes = 32;
struct Snapshot {
  bool valid = false;
  int32_t snapFlags = 0;
  int32_t ping = 0;
  int32_t serverTime = 0;
  uint8_t areamask[kAreaMaskBytes] = {};
  playerState_t ps = {};
  std::vector<entityState_t> entities;
  std::vector<std::string> serverCommands;
};

template <uint32_t minor, typename... Args>
using Async = IPC::Message<IPC::Id(0, minor), Args...>;

using SendClientCommandMsg = IPC::SyncMessage<Async<0, std::string>>;
using UpdateScreenMsg = IPC::SyncMessage<Async<1>>;
// Points, projection, point capacity, fragment capacity.
using MarkFragmentsMsg = IPC::SyncMessage<Async<2, std::vector<Vec3>, Vec3, int32_t, int32_t>,
                                          IPC::Reply<std::vector<Vec3>, std::vector<MarkFragment>>>;
using MarkFragmentsRequest = std::pair<std::vector<Vec3>, Vec3>;
using MarkFragmentsResult = std::pair<std::vector<Vec3>, std::vector<MarkFragment>>;
using BatchMarkFragmentsMsg =
    IPC::SyncMessage<Async<3, int32_t, int32_t, std::vector<MarkFragmentsRequest>>,
                     IPC::Reply<std::vector<MarkFragmentsResult>>>;
// The latest snapshot's number and server time.
using GetCurrentSnapshotNumberMsg = IPC::SyncMessage<Async<4>, IPC::Reply<int32_t, int32_t>>;
using GetSnapshotMsg = IPC::SyncMessage<Async<5, int32_t>, IPC::Reply<Snapshot>>;
using GetCurrentCmdNumberMsg = IPC::SyncMessage<Async<6>, IPC::Reply<int32_t>>;
using GetUserCmdMsg = IPC::SyncMessage<Async<7, int32_t>, IPC::Reply<bool, usercmd_t>>;
// Two bytes every user command carries from now on, and the mouse sensitivity scale.
using SetUserCmdValueMsg = Async<8, int32_t, int32_t, float>;
// Buffer size; the reply is whether a token was left and the token.
using GetEntityTokenMsg = IPC::SyncMessage<Async<9, int32_t>, IPC::Reply<bool, std::string>>;
using RegisterButtonCommandsMsg = Async<10, std::string>;
// Buffer size, text; the reply is the text quoted for a command line.
using QuoteStringMsg = IPC::SyncMessage<Async<11, int32_t, std::string>, IPC::Reply<std::string>>;
using SetBindingTeamMsg = IPC::SyncMessage<Async<12, int32_t>>;
using AddKeyUpCommandMsg = IPC::SyncMessage<Async<13>>;
using RegisterSoundMsg = IPC::SyncMessage<Async<21, std::string>, IPC::Reply<int32_t>>;
using SetWhenTokensMsg = Async<29, std::string>;
using GetShaderNameMsg = IPC::SyncMessage<Async<30, int32_t>, IPC::Reply<std::string>>;
using InPVVSMsg = IPC::SyncMessage<Async<33, Vec3, Vec3>, IPC::Reply<bool>>;
using LoadWorldMapMsg = Async<34, std::string>;
using RegisterModelMsg = IPC::SyncMessage<Async<35, std::string>, IPC::Reply<int32_t>>;
using RegisterSkinMsg = IPC::SyncMessage<Async<36, std::string>, IPC::Reply<int32_t>>;
using RegisterShaderMsg = IPC::SyncMessage<Async<37, std::string, int32_t>, IPC::Reply<int32_t>>;
using ModelBoundsMsg = IPC::SyncMessage<Async<54, int32_t>, IPC::Reply<Vec3, Vec3>>;
using LerpTagMsg =
    IPC::SyncMessage<Async<55, RefEntity, std::string, int32_t>, IPC::Reply<Orientation, int32_t>>;
// Old name, new name, time offset.
using RemapShaderMsg = Async<56, std::string, std::string, std::string>;
using InPVSMsg = IPC::SyncMessage<Async<57, Vec3, Vec3>, IPC::Reply<bool>>;
// One byte (0 or 1) per point.
using BatchInPVSMsg =
    IPC::SyncMessage<Async<58, Vec3, std::vector<Vec3>>, IPC::Reply<std::vector<uint8_t>>>;
// Ambient, directed, direction, result.
using LightForPointMsg = IPC::SyncMessage<Async<59, Vec3>, IPC::Reply<Vec3, Vec3, Vec3, int32_t>>;
using RegisterAnimationMsg = IPC::SyncMessage<Async<60, std::string>, IPC::Reply<int32_t>>;
// Animation, start frame, end frame, fraction, clear origin.
using BuildSkeletonMsg = IPC::SyncMessage<Async<61, int32_t, int32_t, int32_t, float, bool>,
                                          IPC::Reply<RefSkeleton, int32_t>>;
using BoneIndexMsg = IPC::SyncMessage<Async<62, int32_t, std::string>, IPC::Reply<int32_t>>;
using AnimNumFramesMsg = IPC::SyncMessage<Async<63, int32_t>, IPC::Reply<int32_t>>;
using AnimFrameRateMsg = IPC::SyncMessage<Async<64, int32_t>, IPC::Reply<int32_t>>;
using RegisterVisTestMsg = IPC::SyncMessage<Async<65>, IPC::Reply<int32_t>>;
using CheckVisibilityMsg = IPC::SyncMessage<Async<67, int32_t>, IPC::Reply<float>>;
using GetTextureSizeMsg = IPC::SyncMessage<Async<70, int32_t>, IPC::Reply<int32_t, int32_t>>;
// RGBA pixels, width, height.
using GenerateTextureMsg =
    IPC::SyncMessage<Async<71, std::vector<uint8_t>, int32_t, int32_t>, IPC::Reply<int32_t>>;
using GetKeyCatcherMsg = IPC::SyncMessage<Async<72>, IPC::Reply<int32_t>>;
using SetKeyCatcherMsg = Async<73, int32_t>;
using GetKeysForBindsMsg = IPC::SyncMessage<Async<74, int32_t, std::vector<std::string>>,
                                            IPC::Reply<std::vector<std::vector<KeyValue>>>>;
using GetConsoleKeysMsg = IPC::SyncMessage<Async<75>, IPC::Reply<std::vector<KeyValue>>>;
using SetConsoleKeysMsg = Async<76, std::vector<KeyValue>>;
using KeyGetCharForScancodeMsg = IPC::SyncMessage<Async<77, int32_t>, IPC::Reply<int32_t>>;
// Key, team, command.
using SetBindingMsg = Async<78, KeyValue, int32_t, std::string>;
using ClearKeyStatesMsg = Async<79>;
using ClearCmdButtonsMsg = Async<80>;
using KeysDownMsg =
    IPC::SyncMessage<Async<81, std::vector<KeyValue>>, IPC::Reply<std::vector<uint8_t>>>;
using SetMouseModeMsg = Async<82, int32_t>;
// Server lists: source 0 local, 1 global.
using LANGetNumServersMsg = IPC::SyncMessage<Async<83, int32_t>, IPC::Reply<int32_t>>;
using LANGetServerInfoMsg =
    IPC::SyncMessage<Async<84, int32_t, int32_t, int32_t>, IPC::Reply<std::string>>;
using LANGetServerPingMsg = IPC::SyncMessage<Async<85, int32_t, int32_t>, IPC::Reply<int32_t>>;
using LANMarkServerVisibleMsg = Async<86, int32_t, int32_t, bool>;
using LANServerIsVisibleMsg = IPC::SyncMessage<Async<87, int32_t, int32_t>, IPC::Reply<bool>>;
using LANUpdateVisiblePingsMsg = IPC::SyncMessage<Async<88, int32_t>, IPC::Reply<bool>>;
using LANResetPingsMsg = Async<89, int32_t>;
using LANServerStatusMsg =
    IPC::SyncMessage<Async<90, std::string, int32_t>, IPC::Reply<std::string, int32_t>>;
using LANResetServerStatusMsg = Async<91>;

constexpr uint32_t kLastMinor = 91;

// The records of the command buffer (no answer). A polygon vertex, a view definition, a 2D matrix
// and a colour or region go as the renderer's own bytes.
struct PolyVert {
  float position[3];
  float texCoord[2];
  uint8_t color[4];
};
static_assert(sizeof(PolyVert) == 24);
constexpr std::size_t kRefDefSize = 140;
struct RefDef {
  uint8_t bytes[kRefDefSize];
};
using Axis = std::array<Vec3, 3>;
using Color4 = std::array<float, 4>;
using Matrix4 = std::array<float, 16>;

// Origin given, origin, entity, sample.
using StartSoundMsg = Async<14, bool, Vec3, int32_t, int32_t>;
using StartLocalSoundMsg = Async<15, int32_t>;
using ClearLoopingSoundsMsg = Async<16>;
using AddLoopingSoundMsg = Async<17, int32_t, int32_t>;
using StopLoopingSoundMsg = Async<18, int32_t>;
using UpdateEntityPositionMsg = Async<19, int32_t, Vec3>;
using RespatializeMsg = Async<20, int32_t, Axis>;
// Leading file, loop file.
using StartBackgroundTrackMsg = Async<22, std::string, std::string>;
using StopBackgroundTrackMsg = Async<23>;
using UpdateEntityVelocityMsg = Async<24, int32_t, Vec3>;
using UpdateEntityPositionVelocityMsg = Async<25, int32_t, Vec3, Vec3>;
// Slot, preset, ratio.
using SetReverbMsg = Async<26, int32_t, std::string, float>;
using BeginRegistrationMsg = Async<27>;
using EndRegistrationMsg = Async<28>;
using ScissorEnableMsg = Async<31, bool>;
using ScissorSetMsg = Async<32, int32_t, int32_t, int32_t, int32_t>;
using ClearSceneMsg = Async<39>;
using AddRefEntityToSceneMsg = Async<40, RefEntity>;
using AddPolyToSceneMsg = Async<41, int32_t, std::vector<PolyVert>>;
// Shader, vertices, vertices per polygon, polygons.
using AddPolysToSceneMsg = Async<42, int32_t, std::vector<PolyVert>, int32_t, int32_t>;
// Origin, radius, intensity, red, green, blue, shader, flags.
using AddLightToSceneMsg = Async<43, Vec3, float, float, float, float, float, int32_t, int32_t>;
// Origin, radius, red, green, blue.
using AddScaledLightToSceneMsg = Async<44, Vec3, float, float, float, float>;
using RenderSceneMsg = Async<45, RefDef>;
// Vertices, vertex count, indexes, index count, x and y offsets, shader.
using Add2dPolysIndexedMsg = Async<46, std::vector<PolyVert>, int32_t, std::vector<int32_t>,
                                   int32_t, int32_t, int32_t, int32_t>;
using SetMatrixTransformMsg = Async<47, Matrix4>;
using ResetMatrixTransformMsg = Async<48>;
using SetColorMsg = Async<49, Color4>;
using SetClipRegionMsg = Async<50, Color4>;
using ResetClipRegionMsg = Async<51>;
// x, y, width, height, s1, t1, s2, t2, shader.
using DrawStretchPicMsg =
    Async<52, float, float, float, float, float, float, float, float, int32_t>;
// The same and an angle.
using DrawRotatedPicMsg =
    Async<53, float, float, float, float, float, float, float, float, int32_t, float>;
// Vis test, position, depth adjustment, area.
using AddVisTestToSceneMsg = Async<66, int32_t, Vec3, float, float>;
using UnregisterVisTestMsg = Async<68, int32_t>;
using SetColorGradingMsg = Async<69, int32_t, int32_t>;

}  // namespace CGame

namespace IPC {

template <>
struct SerializeTraits<CGame::MarkFragment> : RawTraits<CGame::MarkFragment> {};
template <>
struct SerializeTraits<CGame::Orientation> : RawTraits<CGame::Orientation> {};
template <>
struct SerializeTraits<CGame::PolyVert> : RawTraits<CGame::PolyVert> {};
template <>
struct SerializeTraits<CGame::RefDef> : RawTraits<CGame::RefDef> {};

// Type, bone count as 32 bits, bounds, scale, then only the bones counted.
template <>
struct SerializeTraits<CGame::RefSkeleton> {
  static void Write(Writer& writer, const CGame::RefSkeleton& skeleton) {
    const uint32_t bones = std::min<uint32_t>(skeleton.numBones, CGame::kMaxSkeletonBones);
    writer.Write<int32_t>(skeleton.type);
    writer.Write<uint32_t>(bones);
    for (const auto& bound : skeleton.bounds) {
      for (float value : bound) writer.Write<float>(value);
    }
    writer.Write<float>(skeleton.scale);
    writer.WriteData(skeleton.bones.data(), bones * CGame::kBoneSize);
  }
  static ReadError Read(Reader& reader, CGame::RefSkeleton& skeleton) {
    // Larger counts could not be held by a message at 48 bytes a bone.
    constexpr uint32_t kMaxCount = 0x5555555;
    uint32_t count;
    if (ReadError error = SerializeTraits<int32_t>::Read(reader, skeleton.type);
        error != ReadError::None) {
      return error;
    }
    if (ReadError error = SerializeTraits<uint32_t>::Read(reader, count); error != ReadError::None)
      return error;
    if (count > kMaxCount) return ReadError::SizeOutOfRange;
    // Checked before it is narrowed: 65537 would pass as 1 with 65537 bones following.
    if (count > CGame::kMaxSkeletonBones) {
      Sys::Drop("IPC: Too many bones for refSkeleton_t: %i", int(count));
    }
    skeleton.numBones = uint16_t(count);
    auto members = std::tie(skeleton.bounds[0][0], skeleton.bounds[0][1], skeleton.bounds[0][2],
                            skeleton.bounds[1][0], skeleton.bounds[1][1], skeleton.bounds[1][2],
                            skeleton.scale);
    if (ReadError error = ReadMembers(reader, members); error != ReadError::None) return error;
    return reader.TryReadData(skeleton.bones.data(), skeleton.numBones * CGame::kBoneSize);
  }
};

template <>
struct SerializeTraits<CGame::RefEntity> {
  static void Write(Writer& writer, const CGame::RefEntity& entity) {
    writer.WriteData(entity.fields, sizeof(entity.fields));
    SerializeTraits<CGame::RefSkeleton>::Write(writer, entity.skeleton);
  }
  static ReadError Read(Reader& reader, CGame::RefEntity& entity) {
    if (ReadError error = reader.TryReadData(entity.fields, sizeof(entity.fields));
        error != ReadError::None) {
      return error;
    }
    return SerializeTraits<CGame::RefSkeleton>::Read(reader, entity.skeleton);
  }
};

// The entities go as one block of records: the module reads a snapshot every frame.
template <>
struct SerializeTraits<CGame::Snapshot> {
  static void Write(Writer& writer, const CGame::Snapshot& snapshot) {
    writer.Write<bool>(snapshot.valid);
    writer.Write<int32_t>(snapshot.snapFlags);
    writer.Write<int32_t>(snapshot.ping);
    writer.Write<int32_t>(snapshot.serverTime);
    writer.WriteData(snapshot.areamask, sizeof(snapshot.areamask));
    writer.WriteData(snapshot.ps.bytes, sizeof(snapshot.ps.bytes));
    WriteEntities(writer, snapshot.entities.data(), snapshot.entities.size());
    writer.Write<std::vector<std::string>>(snapshot.serverCommands);
  }
  static void WriteEntities(Writer& writer, const entityState_t* entities, std::size_t count) {
    writer.WriteCount(count);
    writer.WriteData(entities, count * sizeof(entityState_t));
  }
  static ReadError Read(Reader& reader, CGame::Snapshot& snapshot) {
    auto header = std::tie(snapshot.valid, snapshot.snapFlags, snapshot.ping, snapshot.serverTime);
    if (ReadError error = ReadMembers(reader, header); error != ReadError::None) return error;
    if (ReadError error = reader.TryReadData(snapshot.areamask, sizeof(snapshot.areamask));
        error != ReadError::None) {
      return error;
    }
    if (ReadError error = reader.TryReadData(snapshot.ps.bytes, sizeof(snapshot.ps.bytes));
        error != ReadError::None) {
      return error;
    }
    uint32_t count;
    if (ReadError error = reader.TryReadCount(count, Net::kMaxEntities); error != ReadError::None)
      return error;
    snapshot.entities.resize(count);
    if (ReadError error =
            reader.TryReadData(snapshot.entities.data(), count * sizeof(entityState_t));
        error != ReadError::None) {
      return error;
    }
    return SerializeTraits<std::vector<std::string>>::Read(reader, snapshot.serverCommands);
  }
};

}  // namespace IPC
