/*
 * Checks the MD5 and IQM writers and the skeletal text parser. The Importer tests write files into
 * a directory of their own and compare the report of the assimp command, which has to be
 * installed. The SkeletalWriter tests need no command: they read IQM bytes at fixed offsets, look
 * for pieces of MD5 text and compare error messages. Most start from ExampleSkeletalModel, a body
 * and a hat on three joints with one animation of three frames, and change a copy of it, so the
 * numbers expected here depend on that example.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "SkeletalDescription.h"
#include "SkeletalExample.h"
#include "SkeletalText.h"
#include "tests/ToolRuns.h"

namespace {

// Little-endian, built from the highest byte down. Unsigned suits the counts and offsets of IQM; a
// joint's parent is cast to signed where it is read.
std::uint32_t Word(const std::string& file, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(file[at + i]);
  return value;
}

float Float(const std::string& file, std::size_t at) {
  const std::uint32_t bits = Word(file, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the message of the IQM writer's refusal, or an empty string if the model was written.
std::string WriteError(const ModelWriter::SkeletalModel& model) {
  try {
    ModelWriter::WriteIqm(model);
  } catch (const ModelWriter::DescriptionError& error) {
    return error.what();
  }
  return "";
}

// Gives each test a fresh directory and removes it afterwards. Info writes a file there and
// returns the importer's report on it; Count and Meshes pick numbers out of such a report.
class Importer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-skeletal-XXXXXX").string();
    // A fatal failure here keeps the test body from running, so no test works with an empty
    // directory name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The importer's report of a written file, raw (three vertices per triangle where the format
  // shares none).
  std::string Info(const std::string& name, const std::string& bytes) {
    const std::string path = directory_ + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the importer starts.
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string report = directory_ + "/info.txt";
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(ToolRuns::ExitCode("assimp info " + path + " -r -v >" + report + " 2>&1"), 0)
        << ReadFile(report);
    return ReadFile(report);
  }

  // Takes the first match, and the colon must follow the name directly, so "Animations" is not
  // confused with "Animation Channels". A missing entry gives a word that equals no expected
  // number.
  static std::string Count(const std::string& info, const std::string& what) {
    std::smatch match;
    if (!std::regex_search(info, match, std::regex(what + ": +(\\d+)"))) return "missing";
    return match[1];
  }

  // Meshes as [vertices / bones / faces | ...].
  static std::vector<std::string> Meshes(const std::string& info) {
    std::vector<std::string> meshes;
    // The mesh's name in parentheses may be empty or not; just the three numbers are captured, as
    // in "12 / 2 / 4".
    const std::regex mesh("\\d+ \\([^)]*\\): \\[(\\d+ / \\d+ / \\d+) \\| triangle\\]");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), mesh);
         it != std::sregex_iterator(); ++it)
      meshes.push_back((*it)[1]);
    return meshes;
  }

  std::string directory_;
};

TEST_F(Importer, ReadsTheMd5MeshAndAnimation) {
  const ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  // The importer finds the animation beside the mesh by its name.
  Info("example.md5anim", ModelWriter::WriteMd5Anim(model, model.animations[0]));
  // Has to come after the animation is written, under the same base name, or the counts of
  // animations and channels below would not hold.
  const std::string info = Info("example.md5mesh", ModelWriter::WriteMd5Mesh(model));
  EXPECT_EQ(Count(info, "Meshes"), "2");
  EXPECT_EQ(Count(info, "Faces"), "5");
  EXPECT_EQ(Count(info, "Bones"), "3");
  EXPECT_EQ(Count(info, "Animations"), "1");
  EXPECT_EQ(Count(info, "Animation Channels"), "3");
  // The body's 4 triangles give 12 separate corners and the hat's one gives 3; the middle number
  // counts the joints that move each mesh.
  EXPECT_EQ(Meshes(info), (std::vector<std::string>{"12 / 2 / 4", "3 / 1 / 1"}));
  // The hat's top at (0, 0, 20), placed through the rotated head joint; z up shows as y up.
  EXPECT_NE(info.find("Maximum point      (4.000000 20.000000 3.464102)"), std::string::npos)
      << info;
  EXPECT_NE(info.find("'models/skel/hat'"), std::string::npos);

  // No mesh carries this name, so the animation text has to import without one.
  const std::string anim =
      Info("alone.md5anim", ModelWriter::WriteMd5Anim(model, model.animations[0]));
  EXPECT_EQ(Count(anim, "Animations"), "1");
  EXPECT_EQ(Count(anim, "Animation Channels"), "3");
}

TEST_F(Importer, ReadsTheIqmMeshes) {
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  model.customArray = true;
  const std::string iqm = ModelWriter::WriteIqm(model);
  const std::string info = Info("example.iqm", iqm);
  // The importer of this format reads meshes only: joints and animations are checked below.
  EXPECT_EQ(Count(info, "Meshes"), "2");
  // IQM keeps shared vertices: 6 of the body and 3 of the hat, where the MD5 import shows 15.
  EXPECT_EQ(Count(info, "Vertices"), "9");
  EXPECT_EQ(Count(info, "Faces"), "5");
  EXPECT_EQ(Meshes(info), (std::vector<std::string>{"6 / 0 / 4", "3 / 0 / 1"}));
  EXPECT_NE(info.find("Maximum point      (4.000000 20.000000 3.464102)"), std::string::npos)
      << info;
}

// Follows the header's counts and offsets into each section. Records have fixed sizes: 20 bytes
// for a vertex array, 12 for a triangle, 48 for a joint. Names are offsets into the text section.
TEST(SkeletalWriter, LaysOutTheIqmSections) {
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  model.customArray = true;
  const std::string iqm = ModelWriter::WriteIqm(model);
  // The header is 16 bytes of magic and 27 words, 124 in all; stopping here keeps the reads below
  // from running past a short string.
  ASSERT_GE(iqm.size(), 124u);
  EXPECT_EQ(iqm.compare(0, 16, std::string("INTERQUAKEMODEL\0", 16)), 0);
  EXPECT_EQ(Word(iqm, 16), 2u);
  EXPECT_EQ(Word(iqm, 20), iqm.size());
  EXPECT_EQ(Word(iqm, 36), 2u);  // meshes
  EXPECT_EQ(Word(iqm, 44), 8u);  // vertex arrays, the custom one last
  EXPECT_EQ(Word(iqm, 48), 9u);  // vertexes
  EXPECT_EQ(Word(iqm, 56), 5u);  // triangles
  EXPECT_EQ(Word(iqm, 68), 3u);  // joints
  EXPECT_EQ(Word(iqm, 76), 3u);  // poses
  EXPECT_EQ(Word(iqm, 84), 1u);  // animations
  EXPECT_EQ(Word(iqm, 92), 3u);  // frames
  EXPECT_EQ(Word(iqm, 96), 3u);  // animated channels: the root's x, the spine's rotation x and w
  const std::size_t text = Word(iqm, 32);
  const std::size_t arrays = Word(iqm, 52);
  // Types from 0x10 up are custom, and what exceeds 0x10 is the offset of the array's name in the
  // text section. The custom array is the eighth, at index 7.
  const std::uint32_t custom = Word(iqm, arrays + 7 * 20);
  ASSERT_GE(custom, 0x10u);
  EXPECT_STREQ(iqm.c_str() + text + (custom - 0x10), "fade");

  // The hat's triangle counts from the first vertex after the body's six.
  const std::size_t triangles = Word(iqm, 60);
  // Skips the body's 4 triangles. The hat's own 0 and 2 have become 6 and 8.
  EXPECT_EQ(Word(iqm, triangles + 4 * 12), 6u);
  EXPECT_EQ(Word(iqm, triangles + 4 * 12 + 4), 8u);
  const std::size_t joints = Word(iqm, 72);
  EXPECT_STREQ(iqm.c_str() + text + Word(iqm, joints + 48), "spine");
  EXPECT_EQ(static_cast<std::int32_t>(Word(iqm, joints + 48 + 4)), 0);
  // Joint 1 starts at 48; its name and parent take 8 bytes, then x and y another 8, so 16 reaches
  // the z of its translation.
  EXPECT_FLOAT_EQ(Float(iqm, joints + 48 + 16), 8);
  const std::size_t anims = Word(iqm, 88);
  EXPECT_STREQ(iqm.c_str() + text + Word(iqm, anims), "wave");
  EXPECT_EQ(Word(iqm, anims + 8), 3u);
  EXPECT_FLOAT_EQ(Float(iqm, anims + 12), 10);
  EXPECT_EQ(Word(iqm, anims + 16), 1u);  // looping

  // Blend weights as bytes summing to 255, the heavier influence first.
  const std::size_t weights = Word(iqm, arrays + 5 * 20 + 16);
  // Vertex 3 has four bytes from 12 on. Weights of 0.75 and 0.25 give 191.25 and 63.75, rounded to
  // 191 and 64, which still add up to 255.
  EXPECT_EQ(static_cast<unsigned char>(iqm[weights + 3 * 4]), 191);
  EXPECT_EQ(static_cast<unsigned char>(iqm[weights + 3 * 4 + 1]), 64);
  const std::size_t indexes = Word(iqm, arrays + 4 * 20 + 16);
  EXPECT_EQ(iqm[indexes + 3 * 4], 1);

  // Frame values step between a channel's smallest and largest value.
  const std::size_t poses = Word(iqm, 80);
  EXPECT_EQ(Word(iqm, poses + 4), 1u);  // the root: translate x
  // A pose is its parent, a channel mask, ten offsets and ten scales, so the first scale lies 40
  // bytes after the first offset. The root's x covers a range of 2, split into 65535 steps.
  EXPECT_FLOAT_EQ(Float(iqm, poses + 8 + 40), 2.0f / 65535);
  const std::size_t frames = Word(iqm, 100);
  // Each frame holds three 16-bit values, one per animated channel, so frame 2, channel 1 is at 2
  // * (3 * 2 + 1) = 14 bytes.
  auto value = [&](int frame, int channel) {
    const std::size_t at = frames + 2 * (3 * frame + channel);
    return static_cast<unsigned char>(iqm[at]) | (static_cast<unsigned char>(iqm[at + 1]) << 8);
  };
  EXPECT_EQ(value(0, 0), 0);
  EXPECT_EQ(value(2, 0), 65535);
  // Halfway through the range is 32767.5, which rounds up.
  EXPECT_EQ(value(1, 0), 32768);
  EXPECT_EQ(value(2, 1), 65535);  // the spine's rotation x at its largest, sin 30 degrees
}

TEST(SkeletalWriter, PatchesRecordsAfterLayout) {
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  // A patch is a section, a record in it, a byte offset in that record and the word to put there.
  // The second one sets byte 8 of mesh 1, found below 24 bytes into the mesh section.
  model.patches = {{"header", 0, 20, 16777217}, {"mesh", 1, 8, 99}, {"joint", 2, 4, 2}};
  model.truncate = 300;
  const std::string iqm = ModelWriter::WriteIqm(model);
  ASSERT_EQ(iqm.size(), 300u);
  EXPECT_EQ(Word(iqm, 20), 16777217u);
  EXPECT_EQ(Word(iqm, Word(iqm, 40) + 24 + 8), 99u);

  struct Case {
    ModelWriter::RecordPatch patch;
    std::string error;
  };
  // The whole word must fit: at 122 it would end at 126, past the 124 bytes of the header, and at
  // 46 it would end past a joint's 48. Mesh 2 fails because the two meshes count from 0.
  const Case cases[] = {
      {{"header", 0, 122, 0}, "a patch names a place outside the header"},
      {{"mesh", 2, 0, 0}, "a patch names a place outside the mesh section"},
      {{"joint", 0, 46, 0}, "a patch names a place outside the joint section"},
      {{"adjacency", 0, 0, 0}, "a patch names an unknown section 'adjacency'"},
  };
  for (const Case& c : cases) {
    ModelWriter::SkeletalModel patched = ModelWriter::ExampleSkeletalModel();
    patched.patches = {c.patch};
    EXPECT_EQ(WriteError(patched), c.error) << c.patch.section;
  }
}

TEST(SkeletalWriter, RefusesWhatNoFormatHolds) {
  struct Case {
    void (*change)(ModelWriter::SkeletalModel&);
    std::string error;
  };
  // Lambdas without captures convert to plain function pointers, so a table can hold them. Each
  // index chosen is the first bad one: joint 1 as its own parent, joint 3 of three, vertex 3 of
  // the hat's three.
  const Case cases[] = {
      {[](ModelWriter::SkeletalModel& m) { m.joints[1].parent = 1; },
       "joint 'spine' needs a parent before it"},
      {[](ModelWriter::SkeletalModel& m) {
         m.meshes[1].vertices[0].influences = {{3, 1}};
       },
       "mesh 'hat' binds a vertex to joint 3 that the model lacks"},
      {[](ModelWriter::SkeletalModel& m) { m.meshes[0].vertices[0].influences.resize(5); },
       "mesh 'body' has a vertex of more than four joints"},
      {[](ModelWriter::SkeletalModel& m) { m.meshes[1].triangles[0][2] = 3; },
       "mesh 'hat' names vertex 3 that it does not have"},
      {[](ModelWriter::SkeletalModel& m) { m.animations[0].frames[1].pop_back(); },
       "animation 'wave' needs a pose per joint"},
      {[](ModelWriter::SkeletalModel& m) { m.animations[0].bounds.resize(1); },
       "animation 'wave' needs bounds per frame"},
  };
  for (const Case& c : cases) {
    // A new model for every case, so one change cannot cause the next case's error.
    ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
    c.change(model);
    EXPECT_EQ(WriteError(model), c.error);
  }
}

// MD5 text stores x, y and z of a rotation, and a reader rebuilds w as the negative root. A
// quaternion and its negation are the same turn, so one with positive w has to be written negated.
TEST(SkeletalWriter, WritesMd5RotationsWithTheirWNegative) {
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  const std::string mesh = ModelWriter::WriteMd5Mesh(model);
  // The head turns 90 degrees about z: (0, 0, 0.7071, 0.7071) is written as its negation.
  EXPECT_NE(mesh.find("\"head\"\t1 ( 0 0 16 ) ( 0 0 -0.70710677 )"), std::string::npos) << mesh;
  EXPECT_NE(mesh.find("weight 4 1 0.75 ( 4 0 0 )"), std::string::npos);
  const std::string anim = ModelWriter::WriteMd5Anim(model, model.animations[0]);
  // Two, where IQM counts three channels for the same animation: the spine's w is not stored in
  // MD5.
  EXPECT_NE(anim.find("numAnimatedComponents 2\n"), std::string::npos);
  EXPECT_NE(anim.find("\"spine\"\t0 8 1\n"), std::string::npos);  // rotation x, second value
  // The root's x is 2, and the spine's sin 30 degrees, 0.5, appears negated.
  EXPECT_NE(anim.find("frame 2 {\n\t2\n\t-0.5\n}"), std::string::npos) << anim;
}

const std::string kBending =
    std::string(CORVEX_SOURCE_DIR) + "/tools/modelwriter/examples/bending.skeletal";

TEST(SkeletalText, ParsesTheExample) {
  const ModelWriter::SkeletalModel model =
      ModelWriter::ParseSkeletalDescription(ReadFile(kBending));
  ASSERT_EQ(model.joints.size(), 2u);
  EXPECT_EQ(model.joints[1].name, "top");
  EXPECT_EQ(model.joints[1].parent, 0);
  EXPECT_FLOAT_EQ(model.joints[1].bind.translate[2], 8);
  ASSERT_EQ(model.meshes.size(), 1u);
  ASSERT_EQ(model.meshes[0].vertices.size(), 5u);
  EXPECT_EQ(model.meshes[0].vertices[2].influences.size(), 2u);
  EXPECT_FLOAT_EQ(model.meshes[0].vertices[4].s, 0.5f);
  EXPECT_EQ(model.meshes[0].triangles.size(), 3u);
  ASSERT_EQ(model.animations.size(), 1u);
  EXPECT_FALSE(model.animations[0].loop);
  ASSERT_EQ(model.animations[0].frames.size(), 3u);
  EXPECT_FLOAT_EQ(model.animations[0].frames[0][1].rotate[3], 1);
  // The sine of 45 degrees as x is a turn of 90 degrees about x; the w of 1 in frame 0 is no turn
  // at all.
  EXPECT_FLOAT_EQ(model.animations[0].frames[2][1].rotate[0], 0.7071068f);
}

TEST(SkeletalText, RefusesBrokenDescriptions) {
  struct Case {
    std::string text, error;
  };
  // The vert that ends in a lone 0 names a joint without its weight. The last case also has one
  // number too many, but the missing mesh is reported, since leftover tokens are looked at only
  // after the statement is handled.
  const Case cases[] = {
      {"bone a -1 0 0 0\n", "line 1: unknown statement 'bone'"},
      {"joint a x 0 0 0\n", "line 1: 'x' is not a number"},
      {"joint a -1 0 0\n", "line 1: the statement ends too soon"},
      {"vert 0 0 0 0 0 0 0 1\n", "line 1: a vertex or triangle needs a mesh before it"},
      {"mesh m s\nvert 0 0 0 0 0 0 0 1 0\n", "line 2: the statement ends too soon"},
      {"anim a 10 twice\n", "line 1: expected 'loop' or 'once'"},
      {"frame\n", "line 1: a frame needs an animation before it"},
      {"anim a 10 loop\npose 0 0 0 0 0 0 0 1\n", "line 2: a pose needs a frame before it"},
      {"joint a -1 0 0 0\nanim a 10 loop\nframe\npose 1 0 0 0 0 0 0 1\n",
       "line 4: the frame has no joint 1"},
      {"tri 0 1 2 3\n", "line 1: a vertex or triangle needs a mesh before it"},
  };
  for (const Case& c : cases) {
    std::string error;
    try {
      ModelWriter::ParseSkeletalDescription(c.text);
    } catch (const ModelWriter::DescriptionError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST_F(Importer, ToolWritesEachSkeletalFormat) {
  const std::string tool = ToolRuns::Tool("modelwriter");
  for (const char* extension : {"md5mesh", "md5anim", "iqm"})
    ASSERT_EQ(ToolRuns::ExitCode(tool + kBending + " " + directory_ + "/bending." + extension), 0)
        << extension;
  const std::string mesh = ReadFile(directory_ + "/bending.md5mesh");
  EXPECT_NE(mesh.find("numJoints 2"), std::string::npos);
  const std::string info = Info("bending.md5mesh", mesh);
  EXPECT_EQ(Count(info, "Bones"), "2");
  EXPECT_EQ(Count(info, "Animations"), "1");
  // Three triangles give 9 separate corners here, while the IQM file below keeps the 5 vertices of
  // the description.
  EXPECT_EQ(Meshes(info), (std::vector<std::string>{"9 / 2 / 3"}));
  EXPECT_EQ(Meshes(Info("bending.iqm", ReadFile(directory_ + "/bending.iqm"))),
            (std::vector<std::string>{"5 / 0 / 3"}));
  // One joint parses well but leaves no animation to write.
  ToolRuns::ExpectRefused(tool, directory_, "joint a -1 0 0 0\n", "md5anim");
  // A joint that is its own parent passes the parser, which does not check parents; the IQM writer
  // refuses it.
  ToolRuns::ExpectRefused(tool, directory_, "joint a 0 0 0 0\n", "iqm");
}

}  // namespace
