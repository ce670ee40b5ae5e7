/*
 * Writes small MD3 files in memory with the model writer, reads them back through R_ReadMD3 and
 * compares the result with the description that went in. Most descriptions come from kTwoFrames
 * and are altered either after parsing or by fault lines appended to the text, while Grid supplies
 * surfaces at the size limits. Refusals are checked by result and logged warning, and oversized
 * surfaces by the Sys::DropErr they throw. A last sweep damages a good file at each byte in turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DescriptionText.h"
#include "ModelDescription.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/mdv/Md3File.h"
#include "engine/renderer/models/mdv/tests/Md3Fixtures.h"

namespace {

// The span borrows the string's bytes, so the string has to outlive the read.
std::span<const uint8_t> Span(const std::string& file) {
  return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
}

// A vert line holds s and t, then one position per frame. A place line holds one frame's tag
// origin and, optionally, its three axes. The head rises by 8 in frame 1 and the tag turns a
// quarter about z, so the two frames can't be mistaken for each other.
const char* const kTwoFrames = R"(
frames 2
tag tag_head
place 0 0 16
place 0 0 24  0 1 0  -1 0 0  0 0 1
surface H_Head_1 models/head
vert 0 0    0 0 0      0 0 8
vert 1 0    16 0 0     16 0 8
vert 0 1    0 16 0     0 16 8
tri 0 2 1
surface flag models/flag
vert 0 0    0 0 0      0 0 0
vert 1 0    1 0 0      1 0 0
vert 0 1    0 1 0      0 1 0
tri 0 1 2
)";

ModelWriter::ModelDescription TwoFrames() { return ModelWriter::ParseDescription(kTwoFrames); }

// The fixed model name is part of the full messages that the tests below expect.
md3Read_t Read(const std::string& file, md3Level_t& level) {
  return R_ReadMD3(Span(file), "models/test.md3", level);
}

TEST(Md3File, DecodesPositionsNormalsNamesAndTags) {
  ModelWriter::ModelDescription model = TwoFrames();
  // MD3 keeps coordinates as 16-bit counts of 1/64, so 511.984375 = 32767 / 64 is the largest that
  // fits. Only frame 0 is changed, and vertex 1 of frame 1 stays at x = 16.
  model.surfaces[0].vertices[1].positions[0] = {1, -2, 511.984375f};
  md3Level_t level;
  ASSERT_EQ(Read(ModelWriter::WriteMd3(model), level), md3Read_t::OK);
  EXPECT_EQ(level.numFrames, 2);
  ASSERT_EQ(level.surfaces.size(), 2u);
  const md3Surface_t& head = level.surfaces[0];
  EXPECT_STREQ(head.name, "h_head");
  EXPECT_STREQ(head.shader, "models/head");
  EXPECT_EQ(head.numVerts, 3);
  EXPECT_EQ(head.triangles, (std::vector<int>{0, 2, 1}));
  EXPECT_FLOAT_EQ(head.xyz[3], 1);
  EXPECT_FLOAT_EQ(head.xyz[4], -2);
  EXPECT_FLOAT_EQ(head.xyz[5], 511.984375f);
  EXPECT_FLOAT_EQ(head.xyz[9 + 3], 16);  // frame 1 of vertex 1
  EXPECT_FLOAT_EQ(head.st[2], 1);
  // The flag faces down in both frames: word 0x0080.
  EXPECT_NEAR(level.surfaces[1].normals[2], -1, 1e-4);
  ASSERT_EQ(level.numTags, 1);
  EXPECT_STREQ(level.tagNames.data(), "tag_head");
  // Tags lie frame by frame, so with one tag per frame tags[1] is that tag in frame 1.
  EXPECT_FLOAT_EQ(level.tags[1].origin[2], 24);
  EXPECT_FLOAT_EQ(level.tags[1].axis[1][0], -1);
  EXPECT_FLOAT_EQ(level.frames[1].bounds[1][2], 8);
}

// The low byte is the angle from +z in steps of 2 pi / 255. 0x40 is 64 steps, about 90.35 degrees
// and just past the equator, which is why z is expected at -0.00616 and not at 0.
TEST(Md3File, DecodesNormalWords) {
  float n[3];
  R_DecodeMD3Normal(0x0000, n);
  EXPECT_NEAR(n[0], 0, 1e-6);
  EXPECT_NEAR(n[1], 0, 1e-6);
  EXPECT_NEAR(n[2], 1, 1e-6);
  R_DecodeMD3Normal(0x0040, n);
  EXPECT_NEAR(n[0], 0.99998, 1e-5);
  EXPECT_NEAR(n[1], 0, 1e-6);
  EXPECT_NEAR(n[2], -0.00616, 1e-5);
}

// The writer's encoding and the reader's decoding agree to within one step of 2 pi / 255.
TEST(Md3File, DecodesTheWritersNormals) {
  for (int i = 0; i < 200; i++) {
    // Spreads 200 unit vectors in a spiral from z = -0.995 to z = 0.995, so neither pole, where
    // the angle about z loses its meaning, is hit exactly.
    const float z = -1 + 2 * (i + 0.5f) / 200, angle = 2.39996f * i;
    const float r = std::sqrt(1 - z * z);
    const ModelWriter::Vec3 normal = {r * std::cos(angle), r * std::sin(angle), z};
    float decoded[3];
    R_DecodeMD3Normal(static_cast<uint16_t>(ModelWriter::EncodeNormal(normal)), decoded);
    const float dot = decoded[0] * normal[0] + decoded[1] * normal[1] + decoded[2] * normal[2];
    // An error of a whole step in both angles is about sqrt(2) * 0.0246 = 0.0348 radians, just
    // inside the 0.035 allowed.
    EXPECT_GT(dot, std::cos(0.035f)) << normal[0] << " " << normal[1] << " " << normal[2];
  }
}

TEST(Md3File, CutsTheLevelSuffixOfSurfaceNames) {
  struct Case {
    const char* written;
    const char* stored;
  };
  // "_1" stays whole because the cut would leave an empty name, and "x_" because nothing follows
  // its underscore. "Body" shows that names are lower-cased even without a suffix.
  const Case cases[] = {
      {"h_head_1", "h_head"}, {"a_1", "a"}, {"_1", "_1"}, {"Body", "body"}, {"x_", "x_"}};
  for (const Case& c : cases) {
    ModelWriter::ModelDescription model = TwoFrames();
    model.surfaces[0].name = c.written;
    md3Level_t level;
    ASSERT_EQ(Read(ModelWriter::WriteMd3(model), level), md3Read_t::OK) << c.written;
    EXPECT_STREQ(level.surfaces[0].name, c.stored) << c.written;
  }
  // 64 characters with no terminator keep 63.
  ModelWriter::ModelDescription model = TwoFrames();
  model.surfaces[0].name = std::string(64, 'a');
  model.surfaces[0].shader = std::string(64, 's');
  model.tags[0].name = std::string(64, 't');
  md3Level_t level;
  ASSERT_EQ(Read(ModelWriter::WriteMd3(model), level), md3Read_t::OK);
  EXPECT_EQ(std::string(level.surfaces[0].name), std::string(63, 'a'));
  EXPECT_EQ(std::string(level.surfaces[0].shader), std::string(63, 's'));
  EXPECT_EQ(std::string(level.tagNames.data()), std::string(63, 't'));
}

TEST(Md3File, RefusesFilesWhoseSectionsOrCountsAreWrong) {
  struct Case {
    std::string faults;
    md3Read_t result;
    std::string warning;
  };
  // The expected texts also pin the order of the checks. Three frames still fit inside the file,
  // so the surfaces' own count of 2 exposes them, while 300 frames of 56 bytes run past its end.
  // The last case needs "unchecked" for the writer to let through a triangle that names vertex 1
  // of a one-vertex surface.
  const Case cases[] = {
      {"override header version 14\n", md3Read_t::WRONG_VERSION,
       "R_LoadMD3: models/test.md3 has wrong version (14 should be 15)"},
      {"override header numFrames 0\n", md3Read_t::NO_FRAMES,
       "R_LoadMD3: models/test.md3 has no frames"},
      {"truncate 100\n", md3Read_t::REFUSED, "is shorter than its header"},
      {"override header numTags -1\n", md3Read_t::REFUSED, "has a negative count"},
      {"override header numSurfaces -1\n", md3Read_t::REFUSED, "has a negative count"},
      {"override header numFrames 3\n", md3Read_t::REFUSED,
       "has a surface whose frames differ from the model's"},
      {"override header numFrames 300\n", md3Read_t::REFUSED,
       "has frames or tags outside the file"},
      {"override header numTags 1000000000\n", md3Read_t::REFUSED,
       "has frames or tags outside the file"},
      {"override header ofsFrames -4\n", md3Read_t::REFUSED, "has frames or tags outside the file"},
      {"override header ofsSurfaces 100000\n", md3Read_t::REFUSED,
       "has a surface outside the file"},
      {"override header numSurfaces 3\n", md3Read_t::REFUSED, "has a surface outside the file"},
      {"override surface 0 numVerts -1\n", md3Read_t::REFUSED, "has a negative count on a surface"},
      {"override surface 0 numTriangles -5\n", md3Read_t::REFUSED,
       "has a negative count on a surface"},
      {"override surface 1 numFrames 1\n", md3Read_t::REFUSED,
       "has a surface whose frames differ from the model's"},
      {"override surface 0 ofsSt 100000\n", md3Read_t::REFUSED,
       "has a surface section outside the file"},
      {"override surface 0 ofsTriangles -100000\n", md3Read_t::REFUSED,
       "has a surface section outside the file"},
      {"override surface 1 numVerts 500\n", md3Read_t::REFUSED,
       "has a surface section outside the file"},
      {"override surface 0 ofsEnd 0\n", md3Read_t::REFUSED,
       "has a surface whose end does not advance"},
      {"truncate 700\n", md3Read_t::REFUSED, "outside the file"},
      {"unchecked\nsurface bad s\nvert 0 0 0 0 0 0 0 0\ntri 0 0 1\n", md3Read_t::REFUSED,
       "has a triangle naming a vertex its surface does not have"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps an earlier case's warning from satisfying this one.
    TestSupport::CaptureTarget log;
    md3Level_t level;
    const std::string file =
        ModelWriter::WriteMd3(ModelWriter::ParseDescription(kTwoFrames + c.faults));
    EXPECT_EQ(Read(file, level), c.result) << c.faults;
    EXPECT_TRUE(log.Contains(c.warning)) << c.faults;
  }
}

using Md3Fixtures::Grid;

TEST(Md3File, DropsTheGameForSurfacesPastTheLimits) {
  md3Level_t level;
  // Exactly 10000 vertices and 20000 triangles still load; the cases below go one past each limit
  // in turn.
  EXPECT_EQ(Read(ModelWriter::WriteMd3(Grid(10000, 20000)), level), md3Read_t::OK);
  struct Case {
    int verts;
    int triangles;
    const char* message;
  };
  const Case cases[] = {
      {10001, 3, "R_LoadMD3: models/test.md3 has more than 10000 verts on a surface (10001)"},
      {3, 20001, "R_LoadMD3: models/test.md3 has more than 20000 triangles on a surface (20001)"},
  };
  for (const Case& c : cases) {
    try {
      Read(ModelWriter::WriteMd3(Grid(c.verts, c.triangles)), level);
      // Reached only when the read returns without throwing.
      ADD_FAILURE() << c.message;
    } catch (const Sys::DropErr& drop) {
      EXPECT_EQ(drop.message(), c.message);
    }
  }
}

// Every cut and every byte set to 0xff of a good file is read or refused, never past the file
// (the sanitizer build checks the reads).
TEST(Md3File, SweepsCutsAndCorruptedBytes) {
  TestSupport::CaptureTarget log;
  const std::string good = ModelWriter::WriteMd3(TwoFrames());
  md3Level_t level;
  int refused = 0;
  auto read = [&](const std::string& file) {
    try {
      // A drop leaves this statement before the addition, so only files that are refused by result
      // are counted.
      refused += Read(file, level) != md3Read_t::OK;
    } catch (const Sys::DropErr&) {
      Sys::ForgetDrops();
    }
  };
  // Starts with the empty file and stops one byte short of the whole one. The count below
  // therefore demands that each cut is refused, and none by a drop.
  for (std::size_t length = 0; length < good.size(); length++) read(good.substr(0, length));
  EXPECT_EQ(refused, static_cast<int>(good.size()));
  // No count is expected here, since a changed byte in, say, a coordinate still leaves a readable
  // file.
  for (std::size_t at = 0; at < good.size(); at++) {
    std::string bad = good;
    bad[at] = static_cast<char>(0xff);
    read(bad);
  }
}

}  // namespace
