/*
 * Writes skeletal models as IQM bytes in memory, loads them with R_ReadIQModel and compares the
 * result, or the warning, with what is expected. The tests start from ModelWriter's example; a
 * fault or variation goes either into that description before WriteIqm or into the finished bytes
 * through SetWord and ArrayData. Read hands the bytes over under a fixed name, which the expected
 * warnings repeat. The expected numbers hang on the example's 9 vertexes, 5 triangles, 3 joints
 * and 3 frames, so a change to the example means changing them too.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/iqm/IqmVertexes.h"

namespace {

using ModelWriter::RecordPatch;
using ModelWriter::SkeletalModel;

// Tests pass temporary strings and use the model afterwards, so the model must not keep pointers
// into file.
std::unique_ptr<IQModel_t> Read(const std::string& file) {
  return R_ReadIQModel({reinterpret_cast<const uint8_t*>(file.data()), file.size()},
                       "models/m.iqm");
}

// Puts a little-endian word together from its highest byte down, whatever the host's byte order:
// the bytes 10 01 00 00 (hex) give 0x110. The cast to unsigned char keeps a byte above 0x7f from
// being sign-extended into the bits above it. at + 3 has to lie inside file.
uint32_t Word(const std::string& file, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(file[at + i]);
  return value;
}

void SetWord(std::string& file, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Where vertex array n's data starts.
std::size_t ArrayData(const std::string& file, int n) {
  // The word at 52 is where the table of vertex arrays begins; its records take 20 bytes and hold
  // their data offset at byte 16. For n = 5 this reads the word 116 bytes into the table.
  return Word(file, Word(file, 52) + 20 * n + 16);
}

TEST(IqmModel, ReadsTheExample) {
  const SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  const auto model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->num_vertexes, 9);
  EXPECT_EQ(model->num_triangles, 5);
  EXPECT_EQ(model->num_joints, 3);
  EXPECT_EQ(model->num_frames, 3);
  ASSERT_EQ(model->surfaces.size(), 2u);
  EXPECT_EQ(model->surfaces[1].name, "hat");
  EXPECT_EQ(model->surfaces[1].material, "models/skel/hat");
  EXPECT_EQ(model->surfaces[1].first_vertex, 6);
  // Element 12 is the first corner of triangle 4. It is 6, the hat's first vertex, so triangles
  // index the model's vertexes and not those of their surface.
  EXPECT_EQ(model->triangles[12], 6);
  EXPECT_FLOAT_EQ(model->bounds[1][2], 20);
  EXPECT_FLOAT_EQ(model->internalScale, 20);
  // Vertex 8 is at z = 20 and comes out as 20 / 20 = 1: positions are stored divided by
  // internalScale, while bounds stay in model units.
  EXPECT_NEAR(model->positions[3 * 8 + 2], 1, 1e-6);

  // The head's bind pose in model space: 16 up, turned 90 degrees about z.
  EXPECT_EQ(model->jointNames[2], "head");
  EXPECT_EQ(model->jointParents[2], 1);
  EXPECT_FLOAT_EQ(model->joints[2].trans[2], 16);
  EXPECT_NEAR(model->joints[2].rot[2], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(model->joints[2].rot[3], std::sqrt(0.5f), 1e-6);

  // Poses are the joints' own, frame by frame: the root slides, the spine bends 60 degrees.
  ASSERT_EQ(model->poses.size(), 9u);
  // Frame f, joint j is at 3 * f + j, so 2 * 3 + 1 = 7 is the spine in the last frame. Its bend of
  // 60 degrees about x gives sin 30 = 0.5 in rot[0].
  EXPECT_NEAR(model->poses[2 * 3].trans[0], 2, 1e-4);
  EXPECT_NEAR(model->poses[1 * 3].trans[0], 1, 1e-4);
  EXPECT_NEAR(model->poses[2 * 3 + 1].rot[0], 0.5f, 1e-4);
  EXPECT_NEAR(model->poses[2 * 3 + 1].trans[2], 8, 1e-6);
  EXPECT_FLOAT_EQ(model->poses[2 * 3 + 1].scale, 1);

  ASSERT_EQ(model->anims.size(), 1u);
  const IQAnim_t& wave = model->anims[0];
  EXPECT_EQ(wave.name, "wave");
  EXPECT_EQ(wave.num_frames, 3);
  EXPECT_FLOAT_EQ(wave.framerate, 10);
  EXPECT_EQ(wave.flags, kIqmAnimationLoops);
  EXPECT_EQ(wave.poses, model->poses.data());
  ASSERT_NE(wave.bounds, nullptr);
  EXPECT_FLOAT_EQ(wave.bounds[2].bounds[0][0], 2);

  // Blend bytes sum to 255; bone words carry weight and joint.
  EXPECT_EQ(model->blendWeights[4 * 3], 191);
  EXPECT_EQ(model->blendWeights[4 * 3 + 1], 64);
  iqmVertexData_t data;
  R_IQMVertexData(*model, data);
  EXPECT_EQ(data.boneWords[4 * 3], (191 << 8) | 1);
  EXPECT_EQ(data.boneWords[4 * 6], (255 << 8) | 2);
  EXPECT_EQ(data.qtangents.size(), 36u);
}

TEST(IqmModel, RegistersAnimationsUnderTheModelsName) {
  SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  auto model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  // A single animation gives two names, the model's own and model:animation. With the two
  // animations further down the plain name is gone and there is one name per animation.
  std::vector<iqmAnimationName_t> names = R_IQMAnimationNames(*model, "m.iqm");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "m.iqm");
  EXPECT_EQ(names[1].name, "m.iqm:wave");

  example.animations.push_back(example.animations[0]);
  // Too long on purpose: the 6 characters of the prefix and 57 letters make 63, where the name is
  // cut. The second animation's frames follow the 3 of the first, hence its first_frame of 3.
  example.animations[1].name = std::string(70, 'r');
  model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  names = R_IQMAnimationNames(*model, "m.iqm");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "m.iqm:wave");
  EXPECT_EQ(names[1].name, "m.iqm:" + std::string(57, 'r'));
  EXPECT_EQ(names[1].anim, 1);
  EXPECT_EQ(model->anims[1].first_frame, 3);
}

// Every message of the section check and of loading, from a written file with one fault each.
TEST(IqmModel, RefusesBrokenFiles) {
  Cvar::SetValue("logs.suppression.enabled", "off");  // the cases share formats
  struct Case {
    std::function<void(SkeletalModel&)> model;  // faults of the description
    std::function<void(std::string&)> file;     // faults written into the file
    std::string warning;                        // empty: refused without a message
  };
  // The returned closures outlive the arguments of header and record, so they capture by copy;
  // references would dangle by the time the loop calls them.
  auto header = [](int offset, uint32_t value) {
    return [=](SkeletalModel& m) { m.patches.push_back({"header", 0, offset, value}); };
  };
  auto record = [](const char* section, int index, int offset, uint32_t value) {
    return [=](SkeletalModel& m) { m.patches.push_back({section, index, offset, value}); };
  };
  const auto none = [](SkeletalModel&) {};
  const auto same = [](std::string&) {};
  const std::string m = "R_LoadIQM: models/m.iqm ";
  const std::string f = "R_LoadIQM: file models/m.iqm ";
  const Case cases[] = {
      {[](SkeletalModel& s) { s.truncate = 123; }, same,
       "R_LoadIQModel: file size of models/m.iqm is too small."},
      {header(0, 0x45544e4a), same,
       "R_LoadIQModel: file models/m.iqm doesn't contain an IQM header."},
      {header(16, 3), same, m + "is a unsupported IQM version (3), only version 2 is supported."},
      {header(20, 16777217), same, m + "has an invalid file size 16777217."},
      {none, [](std::string& s) { SetWord(s, 20, static_cast<uint32_t>(s.size() + 1)); },
       "has an invalid file size"},
      {header(44, 0), same, m + "has a negative count in the vertexarray section (0)."},
      {header(56, 0), same, m + "has a negative count in the triangle section (0)."},
      {header(36, 0), same, m + "has a negative count in the mesh section (0)."},
      {header(72, static_cast<uint32_t>(-4)), same,
       m + "has a negative offset to the joint section (-4)."},
      {none, [](std::string& s) { SetWord(s, 40, static_cast<uint32_t>(s.size() + 4)); },
       m + "has an offset behind the end of file to the mesh section"},
      {header(68, 1000), same, m + "has the section joint exceeding the end of file"},
      {header(28, 100000), same, m + "has the section text exceeding the end of file"},
      {record("vertexarray", 0, 12, 5), same, m + "contains an invalid vertexarray size."},
      {record("vertexarray", 0, 8, 8), same, f + "uses an unsupported vertex format."},
      {record("vertexarray", 0, 8, 2), same, f + "uses an unsupported vertex format."},
      {record("vertexarray", 1, 12, 3), same, f + "uses an unsupported vertex format."},
      {record("vertexarray", 4, 8, 7), same, f + "uses an unsupported vertex format."},
      {record("vertexarray", 6, 16, 0x7fffff00), same,
       m + "has an offset behind the end of file to the vertexarray section"},
      {[](SkeletalModel& s) {
         // 1 and 2.5 are 1.5 apart, which is too much; a gap of 0.9 still loads in
         // TakesScalesWithinOneOfEachOther.
         s.joints[2].bind.scale = {1, 2.5f, 2.5f};
       },
       same, f + "contains an invalid scale: 1.000000 2.500000 2.500000"},
      {[](SkeletalModel& s) {
         // Equal scales have no gap between them, so only their sign can refuse these.
         s.joints[2].bind.scale = {-1, -1, -1};
       },
       same, f + "contains an invalid scale"},
      {[](SkeletalModel& s) {
         // Comparisons with NaN are false, so a check that only asks whether a scale is too low or
         // too far off would let it through.
         s.joints[2].bind.scale = {NAN, NAN, NAN};
       },
       same, f + "contains an invalid scale"},
      {[](SkeletalModel& s) {
         s.joints[2].bind.scale = {1e30f, 1e30f, INFINITY};
       },
       same, f + "contains an invalid scale"},
      {record("joint", 1, 4, 1), same,
       "R_LoadIQModel: file models/m.iqm contains an invalid parent joint number."},
      {record("joint", 1, 4, 2), same,
       "R_LoadIQModel: file models/m.iqm contains an invalid parent joint number."},
      {record("joint", 1, 4, 3), same, f + "contains an invalid joint."},
      {record("joint", 1, 4, static_cast<uint32_t>(-2)), same, f + "contains an invalid joint."},
      {record("joint", 1, 0, 5000), same, f + "contains an invalid joint."},
      {record("mesh", 1, 8, 9), same, f + "contains an invalid mesh."},
      {record("mesh", 1, 12, 4), same, f + "contains an invalid mesh."},
      {record("mesh", 1, 16, 5), same, f + "contains an invalid mesh."},
      {record("mesh", 1, 20, 2), same, f + "contains an invalid mesh."},
      {record("mesh", 0, 4, 5000), same, f + "contains an invalid mesh."},
      // The hat's triangle naming a vertex of the body.
      {record("triangle", 4, 0, 0), same, f + "contains an invalid mesh."},
      {record("triangle", 4, 0, 9), same, ""},
      {header(76, 2), same, f + "has 2 poses for 3 joints."},
      {header(80, 0), same, f + "has an animation without poses."},
      {record("pose", 0, 8 + 4 * 7, Bits(-1)), same, f + "contains an invalid scale."},
      {none, [](std::string& s) { SetWord(s, 100, Word(s, 20) - 2); },
       m + "has the section frame exceeding the end of file"},
      {none, [](std::string& s) { SetWord(s, 104, Word(s, 20) + 1); },
       m + "has an offset behind the end of file to the bounds section"},
      {header(84, 0), same, m + "has a negative count in the animation section (0)."},
      {record("anim", 0, 8, 0), same, "file models/m.iqm has animation with no frames"},
      {record("anim", 0, 4, 1), same, f + "has an animation past its frames."},
      {record("anim", 0, 0, 5000), same, f + "has an animation whose name is outside its text."},
      // The text cut before the animation's name ends.
      {none, [](std::string& s) { SetWord(s, 28, Word(s, 28) - 1); },
       f + "has an animation whose name is outside its text."},
      {none, [](std::string& s) { s[ArrayData(s, 4) + 4 * 7 + 1] = 3; },
       f + "has a blend index past its joints (3)."},
      {[](SkeletalModel& s) {
         // The bounds offset is zeroed along with the raised frame count, as bounds for 1048576
         // frames would not fit in the file.
         s.patches = {{"header", 0, 92, 1 << 20}, {"header", 0, 104, 0}};
       },
       same, f + "has more poses than a model may (1048576 frames)."},
  };
  // Each case starts from a new example, so faults do not add up. Faults of the description go in
  // before WriteIqm; faults of the bytes come after it, when the sizes and offsets they build on
  // are known. The log is captured from just before the read, and a case with an empty warning has
  // to leave it empty.
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    SkeletalModel model = ModelWriter::ExampleSkeletalModel();
    c.model(model);
    std::string file = ModelWriter::WriteIqm(model);
    c.file(file);
    TestSupport::CaptureTarget log;
    EXPECT_FALSE(Read(file));
    if (c.warning.empty())
      EXPECT_TRUE(log.Lines().empty());
    else
      EXPECT_TRUE(log.Contains(c.warning)) << (log.Lines().empty() ? "" : log.Lines()[0]);
  }
}

TEST(IqmModel, TakesScalesWithinOneOfEachOther) {
  SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  example.joints[1].bind.scale = {1, 1.5f, 1.9f};
  const auto model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  // The uniform scale is x.
  EXPECT_FLOAT_EQ(model->joints[1].scale, 1);
}

TEST(IqmModel, BuildsBitangentsFromTheNormalsBeforeThem) {
  std::string file = ModelWriter::WriteIqm(ModelWriter::ExampleSkeletalModel());
  auto model = Read(file);
  ASSERT_TRUE(model);
  // The hat faces -y with tangent +x: bitangent = normal x tangent = (0, -1, 0) x (1, 0, 0).
  EXPECT_FLOAT_EQ(model->bitangents[3 * 6 + 2], 1);
  // Normals after the tangents: none known yet, so the bitangents stay zero.
  const std::size_t arrays = Word(file, 52);
  // Swaps the 20-byte records 2 and 3 of the table and leaves the data in place. A record carries
  // its own offset, so both arrays still load right and only their order changes; the normal's y
  // of -1 at the end shows that.
  for (int k = 0; k < 20; k++) std::swap(file[arrays + 2 * 20 + k], file[arrays + 3 * 20 + k]);
  model = Read(file);
  ASSERT_TRUE(model);
  EXPECT_FLOAT_EQ(model->bitangents[3 * 6 + 2], 0);
  EXPECT_FLOAT_EQ(model->normals[3 * 6 + 1], -1);
}

TEST(IqmModel, MakesTheFirstWeightFromTheOthers) {
  std::string file = ModelWriter::WriteIqm(ModelWriter::ExampleSkeletalModel());
  // Vertex 3's other weights sum to 64, so its first becomes 255 - 64 = 191 whatever this byte
  // says.
  file[ArrayData(file, 5) + 4 * 3] = 7;  // the file's first weight is not used
  auto model = Read(file);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->blendWeights[4 * 3], 191);
  // Without a weight array every vertex hangs on its first bone alone.
  SetWord(file, Word(file, 52) + 5 * 20, 0x10);
  // The record's type was overwritten, so the weights are passed over though their bytes are still
  // in the file.
  model = Read(file);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->blendWeights[4 * 3], 255);
  EXPECT_EQ(model->blendWeights[4 * 3 + 1], 0);
  EXPECT_EQ(model->blendIndexes[4 * 3], 1);
}

// 300 joints load, but no skinning pass of 256 bones holds them.
TEST(IqmModel, LoadsMoreJointsThanAPassHolds) {
  SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  // The example's animation is made for 3 joints, and a pose count that differs from the joint
  // count is refused, so it goes before the joints are added.
  example.animations.clear();
  for (int j = 3; j < 300; j++) example.joints.push_back({"j" + std::to_string(j), j - 1, {}});
  const auto model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->num_joints, 300);
  // The last argument is how many bones a pass holds: 256 is too few for 300 joints, and exactly
  // 300 is enough. With the first flag off even that gives false.
  EXPECT_FALSE(R_IQMUsesBuffers(*model, true, true, 256));
  EXPECT_TRUE(R_IQMUsesBuffers(*model, true, true, 300));
  EXPECT_FALSE(R_IQMUsesBuffers(*model, false, true, 300));
  EXPECT_TRUE(model->anims.empty());
}

TEST(IqmModel, SkipsCustomArrays) {
  SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  example.customArray = true;
  const auto model = Read(ModelWriter::WriteIqm(example));
  ASSERT_TRUE(model);
  EXPECT_FLOAT_EQ(model->texcoords[2 * 8 + 1], 1);
}

// Every cut and every byte set to 0xff of a good file is read or refused, never past the file.
TEST(IqmModel, SweepsCutsAndCorruptedBytes) {
  TestSupport::CaptureTarget log;
  const std::string good = ModelWriter::WriteIqm(ModelWriter::ExampleSkeletalModel());
  // The header still names the full size, so a shorter file no longer matches it, down to the
  // empty one.
  for (std::size_t length = 0; length < good.size(); length++)
    EXPECT_FALSE(Read(good.substr(0, length))) << length;
  // A byte of 0xff may turn a count negative, send an offset far off or just change a coordinate,
  // so whether the model loads is left open. What counts is that the read returns.
  for (std::size_t at = 0; at < good.size(); at++) {
    std::string bad = good;
    bad[at] = static_cast<char>(0xff);
    (void)Read(bad);
  }
}

}  // namespace
