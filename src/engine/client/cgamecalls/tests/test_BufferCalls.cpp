// The cgame module's command buffer and renderer queries as the client serves them: the services
// probe stands in for the module and writes the records through the module's ring writer, as a
// process and as a library on a thread, against recording audio, renderer and query tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/playback/Loops.h"
#include "engine/audio/tests/PlaybackTestSupport.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/BufferCalls.h"
#include "engine/client/cgamecalls/RendererQueries.h"
#include "engine/client/cgamecalls/tests/ProbeModule.h"
#include "engine/client/state/ClientState.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/SceneRecorder.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/String.h"
#include "engine/renderer/state/SceneRecords.h"
#include "game/testmodules/ServicesProbe.h"

namespace {

using Calls = std::vector<std::string>;
using ClientTest::SceneCalls;
using ProbeModule::Encode;
using namespace CGame;

// %g prints whole numbers without a fraction, so the expected texts can say (1 2 3).
std::string V(const float (&v)[3]) { return Str::Format("(%g %g %g)", v[0], v[1], v[2]); }

// One list for the whole process: the operations capture nothing and need a place to write to. It
// outlives each test, so tests clear it before the calls they check.
Calls& AudioCalls() {
  static Calls calls;
  return calls;
}
void Heard(std::string call) { AudioCalls().push_back(std::move(call)); }

// Positional, in the field order of AudioOps. Each operation writes its name and arguments in the
// order it got them, so two swapped arguments of a record show up as a different text.
const CGameCalls::AudioOps kRecordingAudio{
    [](bool hasOrigin, const float (&o)[3], int entity, int sfx) {
      Heard(Str::Format("StartSound %i %s %i %i", int(hasOrigin), V(o), entity, sfx));
    },
    [](int sfx) { Heard(Str::Format("StartLocalSound %i", sfx)); },
    [] { Heard("ClearAllLoopingSounds"); },
    [](int entity, int sfx) { Heard(Str::Format("AddEntityLoopingSound %i %i", entity, sfx)); },
    [](int entity) { Heard(Str::Format("RemoveEntityLoopingSound %i", entity)); },
    [](int entity, const float (&p)[3]) {
      Heard(Str::Format("UpdateEntityPosition %i %s", entity, V(p)));
    },
    [](int entity, const float (&v)[3]) {
      Heard(Str::Format("UpdateEntityVelocity %i %s", entity, V(v)));
    },
    [](int entity, const float (&axis)[3][3]) {
      Heard(Str::Format("UpdateListener %i %s %s %s", entity, V(axis[0]), V(axis[1]), V(axis[2])));
    },
    [](const std::string& leading, const std::string& loop) {
      Heard("StartMusic " + leading + " " + loop);
    },
    [] { Heard("StopMusic"); },
    [](int slot, const std::string& name, float ratio) {
      Heard(Str::Format("SetReverb %i %s %g", slot, name, ratio));
    },
    [] { Heard("BeginRegistration"); },
    [] { Heard("EndRegistration"); },
};

// The decal query's renderer: 4 points in one fragment for a decal of at least one point.
int FourPoints(int numPoints, const vec3_t*, const vec3_t, int maxPoints, vec3_t* points,
               int maxFragments, CGameCalls::markFragmentSpan_t* fragments) {
  // An empty decal and a capacity below 4 points or 1 fragment leave both buffers untouched, which
  // lets a test see what the caller had put in them.
  if (numPoints == 0 || maxPoints < 4 || maxFragments < 1) return 0;
  for (int i = 0; i < 4; ++i) points[i][0] = float(i + 1);
  // The fragment starts at point 0 and has 4 points.
  fragments[0] = {0, 4};
  return 1;
}

// The bone count comes back as the tag's x, so the reply proves that the entity's skeleton reached
// the operation: 256 bones give an origin of (256 0 0).
int TagTwo(CGameCalls::tagOrientation_t* tag, const refEntity_t* entity, const char* name, int) {
  tag->origin[0] = float(entity->skeleton.numBones);
  return std::string(name) == "tag_head" ? 2 : -1;
}

// Matches without regard to case and for model 1 alone, so a reply of 3 shows that both the handle
// and the name arrived.
int CaseBone(qhandle_t model, const char* name) {
  return model == 1 && Str::IsIEqual(name, "Spine") ? 3 : -1;
}

// Sets just the count, the scale and one parent index; the test expects zero in the rest of the
// skeleton. Returning the animation handle shows that the first argument arrived.
int TwoBones(refSkeleton_t* skeleton, qhandle_t animation, int, int, float, bool) {
  skeleton->numBones = 2;
  skeleton->scale = 1.5f;
  skeleton->bones[1].parentIndex = 7;
  return animation;
}

// Each vector gets a value in a different component, so vectors swapped in the reply cannot
// compare equal. The ambient x repeats the point's x, which shows that the point arrived.
int Light(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction) {
  ambient[0] = point[0];
  directed[1] = 2;
  direction[2] = 1;
  return 1;
}

// Room A (x below 0) sees B (0..9) and never C (10 on); the second set sees everything.
int Room(const vec3_t p) { return p[0] < 0 ? 0 : p[0] < 10 ? 1 : 2; }
// Not symmetric on purpose of the check: from x = -5 to x = 15 it is false, the other way round
// true, so a query that swaps its two points is caught.
bool Visible(const vec3_t a, const vec3_t b) { return Room(a) != 0 || Room(b) != 2; }
bool Everything(const vec3_t, const vec3_t) { return true; }

// Visible and Everything have the same signature, so the compiler would accept them swapped; the
// queries from x = -5 to x = 15 tell them apart, one expecting false and the other true.
const CGameCalls::QueryOps kRecordingQueries{FourPoints, TagTwo,  CaseBone,  TwoBones,
                                             Light,      Visible, Everything};

// A record as hexadecimal text: the 4-byte id made of major and minor, then the arguments, already
// encoded. The ring's length word is not part of it.
std::string Record(uint32_t major, uint32_t minor, const std::string& arguments) {
  return Encode(IPC::Id(major, minor)) + arguments;
}
std::string Record(uint32_t minor, const std::string& arguments = "") {
  return Record(0, minor, arguments);
}

// A render entity of the given bone count as the module writes it, its bones filled.
std::string EntityRecord(uint32_t bones, int32_t model = 4) {
  // The fields are raw bytes in the module's layout: the type in the first byte and the model at
  // byte 8, with everything else zero.
  std::vector<uint8_t> fields(kRefEntityFieldsSize, 0);
  fields[0] = 2;  // a portal surface
  std::memcpy(fields.data() + 8, &model, sizeof(model));
  IPC::Writer writer;
  writer.Write<uint32_t>(IPC::Id(0, AddRefEntityToSceneMsg::id));
  writer.WriteData(fields.data(), fields.size());
  writer.Write<int32_t>(1);
  // The count is written as given, even when it is beyond what an entity can hold.
  writer.Write<uint32_t>(bones);
  for (int i = 0; i < 7; ++i) writer.Write<float>(0);
  const std::vector<uint8_t> bone(kBoneSize, 0xAB);
  // At most 300 bones follow, however large the count. A count of 65537 therefore promises far
  // more than the message holds, and the reader has to refuse the count itself before it reads any
  // bones.
  for (uint32_t i = 0; i < std::min<uint32_t>(bones, 300); ++i)
    writer.WriteData(bone.data(), bone.size());
  return ProbeModule::Hex(writer.Data());
}

// Each vertex has its index as x, so a text such as "last (2 0 0)" for three vertices shows that
// the list kept its order and its element size.
std::vector<PolyVert> Verts(int n) {
  std::vector<PolyVert> verts(std::size_t(n), PolyVert{});
  for (int i = 0; i < n; ++i) verts[std::size_t(i)].position[0] = float(i);
  return verts;
}

// The parameter is the value of vm.cgame.type: 2 runs the probe as a process, 3 as a library on a
// thread. Every test has to hold for both.
class BufferCalls : public ClientTest::ClientFixture, public testing::WithParamInterface<int> {
 protected:
  BufferCalls() {
    // The running module goes first: the probe is installed under the module's file name and the
    // type is set before the start below, which is what picks them up.
    CL_ShutdownCGame();
    if (GetParam() == 2) {
      VMTest::InstallProgram(lib_ + "/cgame-native-exe", VMTest::BuiltFile("probe-native-exe"));
    } else {
      VMTest::InstallLibrary(lib_ + "/cgame-native-dll.so",
                             VMTest::BuiltFile("probe-native-dll.so"));
    }
    Cvar::SetValue("vm.cgame.type", std::to_string(GetParam()));
    EXPECT_TRUE(CL_StartMenuModule());
    // The recording tables go in once the module is up, and the lists are cleared last, so a test
    // starts with empty records.
    CGameCalls::SetAudioOps(kRecordingAudio);
    CGameCalls::SetQueryOps(kRecordingQueries);
    AudioCalls().clear();
    SceneCalls().clear();
  }
  ~BufferCalls() override {
    // The tables and the cvar are global and outlive the fixture; left as they are, later tests
    // would run on the recorders.
    CGameCalls::SetAudioOps(CGameCalls::SystemAudioOps());
    CGameCalls::SetQueryOps(CGameCalls::RendererQueryOps());
    Cvar::SetValue("vm.cgame.type", "3");
  }

  // Runs a step; a drop is handled as the engine's frame handles it and gives "drop: <text>":
  // the client is back in the menus with a fresh module.
  std::vector<std::string> Step(const std::string& step, std::vector<std::string> args) {
    std::vector<std::string> results;
    // The drop count before the step tells its own drop from earlier ones: drops_[before] is the
    // first drop the step added. A test can thus go through several drops in a row.
    const std::size_t before = drops_.size();
    Guarded([&] { results = std::get<0>(cgvm.SendMsg<ServicesProbe::StepMsg>(step, args)); });
    if (drops_.size() == before) return results;
    // A drop has to leave a usable client behind, because the callers' loops send their next step
    // to the new module.
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_TRUE(cgvm.IsLoaded());
    return {"drop: " + drops_[before]};
  }
  // Writes the records, given in hexadecimal, through the module's ring writer into a ring of
  // ringSize bytes, header included. An empty result means that they ran without a drop; otherwise
  // it is the drop's text.
  std::string Records(std::vector<std::string> records, uint32_t ringSize = 4096) {
    records.insert(records.begin(), std::to_string(ringSize));
    auto results = Step("bufferRecords", records);
    return results.empty() ? std::string() : results[0];
  }
  // Bypasses the ring writer: bytes go into the data area at offset at and the writer offset is
  // set by hand, which allows states a proper writer would not leave. The result is the number of
  // bytes consumed, or the drop.
  std::string RawRing(uint32_t size, uint32_t at, const std::string& bytes, uint32_t writer) {
    return Step("rawRing",
                {std::to_string(size), std::to_string(at), bytes, std::to_string(writer)})[0];
  }
  // Sends one synchronous message of major 0 and gives the reply's bytes in hexadecimal, to be
  // compared with Encode of the expected values. A drop comes back as its text in the same string.
  std::string Query(uint32_t minor, const std::string& payload) {
    auto results = Step("raw", {ProbeModule::Id(0, minor), payload, "1"});
    return results.empty() ? std::string() : results[0];
  }
};

TEST_P(BufferCalls, EachRecordDecodesItsArgumentsInOrderAndCallsItsOperation) {
  const Vec3 a{1, 2, 3};
  const Vec3 b{4, 5, 6};
  const Axis axis{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  // Only the fields the scene recorder prints are filled: four integers in the first 16 bytes,
  // then the two field-of-view floats at byte 16. The rest stays zero, hence origin (0 0 0), time
  // 0 and flags 0.
  RefDef view{};
  const int32_t viewFields[] = {1, 2, 300, 200};
  std::memcpy(view.bytes, viewFields, sizeof(viewFields));
  const float fov[] = {90, 73.5f};
  std::memcpy(view.bytes + 16, fov, sizeof(fov));
  const struct {
    uint32_t minor;
    std::string arguments;
    std::string call;  // audio or scene
  } cases[] = {
      {14, Encode(true, a, int32_t(5), int32_t(6)), "StartSound 1 (1 2 3) 5 6"},
      {15, Encode(int32_t(7)), "StartLocalSound 7"},
      {16, "", "ClearAllLoopingSounds"},
      {17, Encode(int32_t(3), int32_t(9)), "AddEntityLoopingSound 3 9"},
      {18, Encode(int32_t(3)), "RemoveEntityLoopingSound 3"},
      {19, Encode(int32_t(2), a), "UpdateEntityPosition 2 (1 2 3)"},
      {20, Encode(int32_t(1), axis), "UpdateListener 1 (1 0 0) (0 1 0) (0 0 1)"},
      {22, Encode(std::string("intro"), std::string("loop")), "StartMusic intro loop"},
      {23, "", "StopMusic"},
      {24, Encode(int32_t(2), b), "UpdateEntityVelocity 2 (4 5 6)"},
      {26, Encode(int32_t(1), std::string("cave"), 0.5f), "SetReverb 1 cave 0.5"},
      {27, "", "BeginRegistration"},
      {28, "", "EndRegistration"},
      {31, Encode(true), "ScissorEnable 1"},
      {32, Encode(int32_t(1), int32_t(2), int32_t(3), int32_t(4)), "ScissorSet 1 2 3 4"},
      {39, "", "ClearScene"},
      {41, Encode(int32_t(3), Verts(3)), "AddOnePolyToScene 3 3 last (2 0 0)"},
      {42, Encode(int32_t(3), Verts(6), int32_t(3), int32_t(2)),
       "AddPolyToScene 3 3 2 6 first (0 0 0)"},
      {43, Encode(a, 100.0f, 2.0f, 0.25f, 0.5f, 1.0f, int32_t(8), int32_t(2)),
       "AddLightToScene (1 2 3) 100 2 0.25 0.5 1 8 2"},
      {44, Encode(a, 200.0f, 1.0f, 0.5f, 0.0f), "AddScaledLightToScene (1 2 3) 200 1 0.5 0"},
      {45, Encode(view), "RenderScene 1 2 300 200 fov 90 73.5 origin (0 0 0) time 0 flags 0"},
      {46,
       Encode(Verts(4), int32_t(4), std::vector<int32_t>{0, 1, 2, 0, 2, 3}, int32_t(6), int32_t(10),
              int32_t(20), int32_t(5)),
       "Add2dPolysIndexed 4 6 last 3 10 20 5"},
      {47, Encode(Matrix4{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3}),
       "SetMatrixTransform 2 3"},
      {48, "", "ResetMatrixTransform"},
      {49, Encode(Color4{1, 0.5f, 0.25f, 1}), "SetColor 1 0.5 0.25 1"},
      {50, Encode(Color4{0, 0, 320, 240}), "SetClipRegion 0 0 320 240"},
      {51, "", "SetClipRegion none"},
      {52, Encode(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 0.5f, 1.0f, int32_t(9)),
       "DrawStretchPic 1 2 3 4 0 0.25 0.5 1 9"},
      {53, Encode(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 0.5f, 1.0f, int32_t(9), 45.0f),
       "DrawRotatedPic 1 2 3 4 0 0.25 0.5 1 9 45"},
      {66, Encode(int32_t(2), a, 0.5f, 8.0f), "AddVisTestToScene 2 (1 2 3) 0.5 8"},
      {68, Encode(int32_t(2)), "ReleaseVisTest 2"},
      {69, Encode(int32_t(1), int32_t(12)), "SetColorGrading 1 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minor);
    AudioCalls().clear();
    SceneCalls().clear();
    // A byte more than the arguments: records are not checked for unread bytes.
    EXPECT_EQ(Records({Record(c.minor, c.arguments + "00")}), "");
    // In this table the audio records have the minors up to 28 and the scene and drawing records
    // those from 31 on; a new case has to keep to that split.
    const Calls& calls = c.minor <= 28 ? AudioCalls() : SceneCalls();
    // The whole list is compared, so a record that calls its operation twice, or a second one as
    // well, fails.
    EXPECT_EQ(calls, Calls{c.call});
  }

  // Record 25 stands apart from the table because it makes two calls, the position first and then
  // the velocity.
  AudioCalls().clear();
  EXPECT_EQ(Records({Record(25, Encode(int32_t(4), a, b))}), "");
  EXPECT_EQ(AudioCalls(),
            (Calls{"UpdateEntityPosition 4 (1 2 3)", "UpdateEntityVelocity 4 (4 5 6)"}));
}

// 256 bones is the largest count accepted; 257 drops in the next test. The smaller entities come
// after the full one, so a count left over from it would show in their texts.
TEST_P(BufferCalls, EntitiesKeepTheirBonesAndZeroTheRest) {
  EXPECT_EQ(Records({EntityRecord(256), EntityRecord(0), EntityRecord(3)}), "");
  EXPECT_EQ(SceneCalls(),
            (Calls{
                "AddRefEntityToScene type 2 model 4 shader 0 origin (0 0 0) radius 0 bones 256",
                "AddRefEntityToScene type 2 model 4 shader 0 origin (0 0 0) radius 0 bones 0",
                "AddRefEntityToScene type 2 model 4 shader 0 origin (0 0 0) radius 0 bones 3",
            }));
}

// Counts are chosen to slip past a careless check. 65537 and 65792 are 1 and 256 in their low 16
// bits. For polygons, 0x10000 times 0x10000 is 0 in 32 bits, and -3 times -2 is 6, just the number
// of vertices sent, so the product alone does not suffice.
TEST_P(BufferCalls, ABadRecordDropsAndTheRecordsAfterItDoNotRun) {
  const struct {
    std::string record;
    std::string drop;
  } cases[] = {
      {Record(21), "drop: Bad minor CGame QVM Command Buffer number: 21"},
      {Record(13), "drop: Bad minor CGame QVM Command Buffer number: 13"},
      {Record(70), "drop: Bad minor CGame QVM Command Buffer number: 70"},
      {Record(1, 39, ""), "drop: Bad major CGame Command Buffer number: 1"},
      {Record(15, "0000"), "drop: IPC: Unexpected end of message"},
      {EntityRecord(257), "drop: IPC: Too many bones for refSkeleton_t: 257"},
      {EntityRecord(65537), "drop: IPC: Too many bones for refSkeleton_t: 65537"},
      {EntityRecord(65792), "drop: IPC: Too many bones for refSkeleton_t: 65792"},
      {Record(42, Encode(int32_t(1), Verts(6), int32_t(3), int32_t(3))),
       "drop: IPC: Size out of range in message"},
      {Record(42, Encode(int32_t(1), Verts(6), int32_t(0x10000), int32_t(0x10000))),
       "drop: IPC: Size out of range in message"},
      {Record(42, Encode(int32_t(1), Verts(6), int32_t(-3), int32_t(-2))),
       "drop: IPC: Size out of range in message"},
      {Record(46, Encode(Verts(4), int32_t(5), std::vector<int32_t>{0, 1, 2}, int32_t(3),
                         int32_t(0), int32_t(0), int32_t(1))),
       "drop: IPC: Size out of range in message"},
      {Record(46, Encode(Verts(4), int32_t(4), std::vector<int32_t>{0, 1, 2}, int32_t(4),
                         int32_t(0), int32_t(0), int32_t(1))),
       "drop: IPC: Size out of range in message"},
      {Record(46, Encode(Verts(4), int32_t(-1), std::vector<int32_t>{0, 1, 2}, int32_t(3),
                         int32_t(0), int32_t(0), int32_t(1))),
       "drop: IPC: Size out of range in message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    SceneCalls().clear();
    // The bad record sits between two good ones. ClearScene shows that the records before it ran;
    // a ResetMatrixTransform in the list would show that reading went on after the drop.
    EXPECT_EQ(Records({Record(39), c.record, Record(48)}), c.drop);
    EXPECT_EQ(SceneCalls(), Calls{"ClearScene"}) << "the records after the bad one do not run";
  }
}

TEST_P(BufferCalls, TheRingAsTheModuleLeftIt) {
  // One record is 12 bytes: the length word, which counts the 8 bytes after it and not itself, the
  // id, and 4 bytes of zero.
  const std::string clear = Encode(uint32_t(8), IPC::Id(0, ClearSceneMsg::id), uint32_t(0));
  // Reading starts at offset 4, so writer minus 4 is what is pending. Two records end at 4 + 24 =
  // 28. A length of 5 takes 4 + 5 = 9 bytes, rounded up to 12, so the writer stands at 16. A
  // writer at 5 or 7 leaves less than a length word, and one at 12 leaves 4 of the message's 8
  // bytes.
  const struct {
    const char* what;
    uint32_t at;
    std::string bytes;
    uint32_t writer;
    std::string result;
    int cleared;
  } cases[] = {
      {"empty", 0, "", 4, "0", 0},
      {"pending 1", 4, "00", 5, "drop: Command buffer for client had an incomplete length write",
       0},
      {"pending 3", 4, "00", 7, "drop: Command buffer for client had an incomplete length write",
       0},
      {"partial message", 4, Encode(uint32_t(8), IPC::Id(0, 39)), 12,
       "drop: Command buffer for client had an incomplete message write", 0},
      {"length 5 advances by 12", 4, Encode(uint32_t(5), IPC::Id(0, 39)) + "ff000000", 16, "12", 1},
      {"two records", 4, clear + clear, 28, "24", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SceneCalls().clear();
    // The result checks how far the reader moved and the call count how many records ran; neither
    // shows the other.
    EXPECT_EQ(RawRing(256, c.at, c.bytes, c.writer), c.result);
    EXPECT_EQ(int(SceneCalls().size()), c.cleared);
  }

  // 16-byte records in a 64-byte data area: the module's writer waits for the engine when the
  // ring is full, and the fourth record wraps the end.
  SceneCalls().clear();
  // Each record is 4 bytes of length, 4 of id and 8 of zeros. From offset 4 they start at 4, 20,
  // 36 and 52, so the fourth runs to 68, past the end at 64. Six take 96 bytes, more than the ring
  // holds at once.
  const std::vector<std::string> records(6, Record(39, std::string(16, '0')));
  EXPECT_EQ(Records(records, 192), "");
  EXPECT_EQ(SceneCalls(), Calls(6, "ClearScene"));
}

// The two queries differ in their replies. Query 2 gives the points at full capacity, zeros after
// the used ones, while query 3 gives just the points used for each decal. Both give only the
// fragments found.
TEST_P(BufferCalls, DecalQueriesAnswerZeroFilledBuffersOfClampedCapacities) {
  const std::vector<Vec3> decal(3, Vec3{1, 1, 1});
  const Vec3 projection{0, 0, -8};
  std::vector<Vec3> ten(10, Vec3{});
  std::vector<Vec3> four(4, Vec3{});
  // Both lists get the x values 1 to 4 that FourPoints writes; ten keeps six zero points behind
  // them.
  for (int i = 0; i < 4; ++i) ten[std::size_t(i)][0] = four[std::size_t(i)][0] = float(i + 1);
  const std::vector<MarkFragment> one{{0, 4}};
  EXPECT_EQ(Query(2, Encode(decal, projection, int32_t(10), int32_t(5))), Encode(ten, one));
  EXPECT_EQ(Query(2, Encode(std::vector<Vec3>{}, projection, int32_t(10), int32_t(5))),
            Encode(std::vector<Vec3>(10, Vec3{}), std::vector<MarkFragment>{}));
  // A capacity beyond the limit is cut to it.
  const std::string huge = Query(2, Encode(decal, projection, int32_t(1 << 30), int32_t(1 << 30)));
  // Taken at its word, a capacity of 1 << 30 points of 12 bytes would need 12 GiB. The reply has
  // kMaxMarkPoints points instead, the first four set.
  std::vector<Vec3> limit(CGameCalls::kMaxMarkPoints, Vec3{});
  for (int i = 0; i < 4; ++i) limit[std::size_t(i)][0] = float(i + 1);
  EXPECT_EQ(huge, Encode(limit, one));
  // A negative capacity is not cut to a limit as a large one is: it drops, and so does a negative
  // fragment capacity.
  EXPECT_EQ(Query(2, Encode(decal, projection, int32_t(-1), int32_t(5))),
            "drop: IPC: Size out of range in message");
  EXPECT_EQ(Query(2, Encode(decal, projection, int32_t(10), int32_t(-1))),
            "drop: IPC: Size out of range in message");

  using Requests = std::vector<MarkFragmentsRequest>;
  using Results = std::vector<MarkFragmentsResult>;
  // The second decal has no points and still gets its own empty result, so results stay in step
  // with their requests.
  EXPECT_EQ(
      Query(3, Encode(int32_t(10), int32_t(5), Requests{{decal, projection}, {{}, projection}})),
      Encode(Results{{four, one}, {{}, {}}}));
  EXPECT_EQ(Query(3, Encode(int32_t(10), int32_t(5), Requests{})), Encode(Results{}));
  // The capacity is checked even when there is no decal to use it.
  EXPECT_EQ(Query(3, Encode(int32_t(-5), int32_t(5), Requests{})),
            "drop: IPC: Size out of range in message");
}

TEST_P(BufferCalls, TheOtherQueriesAnswerWhatTheirOperationsGive) {
  const Vec3 a{-5, 0, 0};
  const Vec3 b{5, 0, 0};
  const Vec3 c{15, 0, 0};
  // TagTwo puts the bone count into x, so 256 stands for the entity of 256 bones sent below.
  Orientation tag{};
  tag.origin[0] = 256;
  RefSkeleton two{};
  two.numBones = 2;
  two.scale = 1.5f;
  const int32_t parent = 7;
  // The parent index lies at byte 32 of a bone in the module's layout. TwoBones sets it by field
  // name, so equal replies show that the engine's and the module's layouts agree there.
  std::memcpy(two.bones[1].data() + 32, &parent, sizeof(parent));
  // The id is 4 bytes, thus 8 hexadecimal digits; what remains is the entity as a query's
  // argument.
  const std::string entity256 = EntityRecord(256).substr(8);  // without the record's id
  // Queries 33 and 57 get the same two points and must differ, since one asks Everything and the
  // other Visible. Query 58 answers one byte for each point of its list, in order, so b, c and a
  // give 1, 0, 1.
  const struct {
    uint32_t minor;
    std::string payload;
    std::string reply;
  } cases[] = {
      {30, Encode(int32_t(1)), Encode(std::string("white"))},
      {30, Encode(int32_t(-4)), Encode(std::string("<default>"))},
      {33, Encode(a, c), Encode(true)},
      {57, Encode(a, b), Encode(true)},
      {57, Encode(a, c), Encode(false)},
      {57, Encode(c, a), Encode(true)},
      {58, Encode(a, std::vector<Vec3>{b, c, a}), Encode(std::vector<uint8_t>{1, 0, 1})},
      {58, Encode(a, std::vector<Vec3>{}), Encode(std::vector<uint8_t>{})},
      {59, Encode(Vec3{3, 0, 0}), Encode(Vec3{3, 0, 0}, Vec3{0, 2, 0}, Vec3{0, 0, 1}, int32_t(1))},
      {55, entity256 + Encode(std::string("tag_head"), int32_t(0)), Encode(tag, int32_t(2))},
      {61, Encode(int32_t(6), int32_t(0), int32_t(1), 0.5f, true), Encode(two, int32_t(6))},
      {62, Encode(int32_t(1), std::string("sPINE")), Encode(int32_t(3))},
      {62, Encode(int32_t(2), std::string("spine")), Encode(int32_t(-1))},
      {55, EntityRecord(257).substr(8) + Encode(std::string("tag_head"), int32_t(0)),
       "drop: IPC: Too many bones for refSkeleton_t: 257"},
  };
  for (const auto& q : cases) {
    SCOPED_TRACE(q.minor);
    EXPECT_EQ(Query(q.minor, q.payload), q.reply);
  }
  // Starting the module may have registered shaders of its own; clearing the list leaves just the
  // call of this query.
  ClientTest::RendererCalls().clear();
  const std::string first = Query(37, Encode(std::string("gfx/2d/bigchars"), int32_t(4)));
  EXPECT_NE(first, Encode(int32_t(0)));
  EXPECT_EQ(ClientTest::RendererCalls(), Calls{"RegisterShader gfx/2d/bigchars 4"});
}

// The audio records on the audio system itself (OpenAL Soft's null backend), read back from
// OpenAL's sources.
TEST_P(BufferCalls, AudioRecordsReachTheAudioSystem) {
  // The fixture put in the recorder; this test needs the real operations, and the destructor sets
  // the table again afterwards.
  CGameCalls::SetAudioOps(CGameCalls::SystemAudioOps());
  const std::string handle = Query(RegisterSoundMsg::id, Encode(std::string("sound/null")));
  int32_t sfx = 0;
  // The reply holds the handle with its lowest byte first, so the digit pairs are read from the
  // fourth back to the first: "2a010000" gives 0, 0, 1 and then 0x12a, which is 298.
  for (int i = 3; i >= 0; --i)
    sfx = sfx << 8 | std::stoi(handle.substr(std::size_t(i) * 2, 2), nullptr, 16);
  // Everything below needs a loaded sound, so a negative handle ends the test here.
  ASSERT_GE(sfx, 0);
  const Vec3 at{50, 0, 0};
  EXPECT_EQ(Records({Record(19, Encode(int32_t(5), at)), Record(17, Encode(int32_t(5), sfx)),
                     Record(18, Encode(int32_t(7)))}),
            "");
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), sfx);
  // Entity 8 was never touched, so it shows the value for no sound without the test having to name
  // it.
  EXPECT_EQ(Audio::GetEntityLoopSfx(7), Audio::GetEntityLoopSfx(8)) << "entity 7 had no sound";
  int looping = 0;
  for (int slot = 0; slot < Audio::kNumSources; ++slot) {
    // Sources that are free or play something once are passed over; the looping one must carry the
    // entity's position and the buffer of the registered sound.
    if (!Audio::GetSourceSlot(slot).active) continue;
    if (AudioTest::SourceInt(slot, AL_LOOPING) != AL_TRUE) continue;
    ++looping;
    EXPECT_EQ(AudioTest::SourceVector(slot, AL_POSITION), (AudioTest::Vector{50, 0, 0}));
    EXPECT_EQ(AudioTest::SourceInt(slot, AL_BUFFER), ALint(AudioTest::SampleBuffer(sfx)));
  }
  // Without this count the loop would also pass if no source were looping at all.
  EXPECT_EQ(looping, 1);
  // Removing the loop of entity 5 lets it stop at the next update.
  EXPECT_EQ(Records({Record(18, Encode(int32_t(5)))}), "");
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), sfx) << "until the update";
  EXPECT_EQ(Records({Record(16)}), "");
}

// Runs every test above twice, and the names tell in a report whether the process or the thread
// failed.
INSTANTIATE_TEST_SUITE_P(AsProcessAndThread, BufferCalls, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int>& instance) {
                           return instance.param == 2 ? "Process" : "Thread";
                         });

}  // namespace
