/*
 * Checks the MD3 path from description text to bytes. Small texts and a hand-built triangle go
 * through ParseDescription and WriteMd3, and the results are read back with little-endian helpers
 * at offsets taken from the MD3 layout. Broken input is compared by its exact error message. The
 * last test runs the built tool on the example description and compares what the assimp command
 * reports about the output, so it needs that command installed.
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

#include "DescriptionText.h"
#include "ModelDescription.h"
#include "tests/ToolRuns.h"

namespace {

const std::string kExample =
    std::string(CORVEX_SOURCE_DIR) + "/tools/modelwriter/examples/two_frames.model";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts four little-endian bytes together, the highest first. The cast to unsigned char keeps a
// byte of 0x80 or more from being sign-extended over the others. For example, 0F 00 00 00 gives 15
// and FF FF FF FF gives -1.
std::int32_t Int(const std::string& file, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(file[at + i]);
  return static_cast<std::int32_t>(value);
}

// Two little-endian bytes taken as signed: 80 FF becomes 0xFF80, which is -128.
std::int16_t Short(const std::string& file, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(file[at]) |
                                   (static_cast<unsigned char>(file[at + 1]) << 8));
}

// Copies the bits with memcpy, since reading them through a float pointer would break the aliasing
// rules.
float Float(const std::string& file, std::size_t at) {
  const std::uint32_t bits = static_cast<std::uint32_t>(Int(file, at));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Runs both parser and writer, so an error of either stage is returned. Text that both accept
// gives an empty string, which then fails the comparison with an expected message.
std::string DescriptionError(const std::string& text) {
  try {
    ModelWriter::WriteMd3(ModelWriter::ParseDescription(text));
  } catch (const ModelWriter::DescriptionError& error) {
    return error.what();
  }
  return "";
}

// One surface of one triangle; a test changes what it shows.
ModelWriter::ModelDescription Triangle() {
  ModelWriter::ModelDescription model;
  model.name = "triangle";
  model.surfaces.push_back({"tri", "models/tri", {}, {{0, 1, 2}}});
  // Dividing by 16 makes texture coordinates from the corners: (16, 0, 0) gets s = 1 and t = 0,
  // (0, 16, 0) gets s = 0 and t = 1.
  for (const ModelWriter::Vec3& p : {ModelWriter::Vec3{0, 0, 0}, {16, 0, 0}, {0, 16, 0}})
    model.surfaces[0].vertices.push_back({p[0] / 16, p[1] / 16, {p}});
  return model;
}

TEST(ModelWriter, ParsesTheExample) {
  const ModelWriter::ModelDescription model = ModelWriter::ParseDescription(ReadFile(kExample));
  EXPECT_EQ(model.name, "two_frames");
  EXPECT_EQ(model.frames, 2);
  ASSERT_EQ(model.tags.size(), 1u);
  ASSERT_EQ(model.tags[0].frames.size(), 2u);
  EXPECT_FLOAT_EQ(model.tags[0].frames[1].origin[2], 24);
  // The tag's second axis goes from +y in the first frame to -x in the second, which is a quarter
  // turn about z.
  EXPECT_FLOAT_EQ(model.tags[0].frames[1].axis[1][0], -1);
  EXPECT_FLOAT_EQ(model.tags[0].frames[0].axis[1][1], 1);
  ASSERT_EQ(model.surfaces.size(), 2u);
  EXPECT_EQ(model.surfaces[0].shader, "models/demo/body");
  EXPECT_EQ(model.surfaces[0].vertices.size(), 8u);
  EXPECT_EQ(model.surfaces[0].triangles.size(), 8u);
  EXPECT_FLOAT_EQ(model.surfaces[1].vertices[2].positions[1][2], 40);
  EXPECT_TRUE(model.checkIndexes);
  EXPECT_TRUE(model.overrides.empty());
}

TEST(ModelWriter, RefusesBrokenDescriptions) {
  const std::string surface = "surface s shader\nvert 0 0 0 0 0\n";
  // One character more than the 64 that a name field holds; the layout test below shows that
  // exactly 64 are accepted.
  const std::string longName(65, 'n');
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"frame 2\n", "line 1: unknown statement 'frame'"},
      {"frames 0\n", "line 1: a model needs at least one frame"},
      {"frames two\n", "line 1: 'two' is not a number"},
      {surface + "frames 2\n", "line 3: frames must come before tags and surfaces"},
      {"vert 0 0 0 0 0\n", "line 1: a vertex or triangle needs a surface before it"},
      {"frames 2\n" + surface, "line 3: a vertex needs one position per frame"},
      {"place 0 0 0\n", "line 1: place needs a tag before it"},
      {"tag t\nplace 0 0 0\nplace 0 0 1\n", "line 3: tag 't' is already placed in every frame"},
      {"tag t\nplace 0 0 0 1 0 0\n", "line 2: the statement ends too soon"},
      {"tag t\n", "tag 't' needs one place per frame"},
      {surface + "tri 0 0 1\n", "surface 's' names vertex 1 that it does not have"},
      {surface + "tri 0 0 0 0\n", "line 3: unexpected '0'"},
      {"override file numFrames 1\n", "line 1: expected 'header' or 'surface'"},
      {"override surface -1 ofsEnd 0\n", "line 1: surfaces are counted from 0"},
      {"override surface 0 ofsEnd 0\n", "override names surface 0 that the model does not have"},
      {"override header numframes 0\n", "override names an unknown field 'numframes'"},
      {"surface " + longName + " shader\n",
       "surface '" + longName + "' is longer than 64 characters"},
      {"surface s s\nvert 0 0 512 0 0\n", "surface 's' has a position out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionError(c.text), c.error) << c.text;
}

TEST(ModelWriter, LaysOutTheFormat) {
  ModelWriter::ModelDescription model = Triangle();
  // Positions are stored as 16-bit steps of 1/64, so these become 64, -128 and 32767. The last is
  // the largest value that fits, while 512 would need 32768 and is refused in the test above.
  model.surfaces[0].vertices[1].positions[0] = {1, -2, 511.984375f};
  model.surfaces[0].name = std::string(64, 'a');
  model.tags.push_back({"tag_top", {{{0, 0, 8}}}});
  const std::string md3 = ModelWriter::WriteMd3(model);

  EXPECT_EQ(md3.compare(0, 4, "IDP3"), 0);
  EXPECT_EQ(Int(md3, 4), 15);
  EXPECT_EQ(Int(md3, 76), 1);  // frames
  EXPECT_EQ(Int(md3, 80), 1);  // tags
  EXPECT_EQ(Int(md3, 84), 1);  // surfaces
  EXPECT_EQ(Int(md3, 92), 108);
  // After the 108-byte header, a frame takes 56 bytes and a tag 112, so the tags start at 164 and
  // the surface at 276.
  EXPECT_EQ(Int(md3, 96), 108 + 56);
  const int surface = Int(md3, 100);
  EXPECT_EQ(surface, 108 + 56 + 112);
  EXPECT_EQ(Int(md3, 104), static_cast<int>(md3.size()));
  EXPECT_EQ(md3.compare(Int(md3, 96), 8, std::string("tag_top\0", 8)), 0);
  // A tag is a 64-byte name followed by its origin, so 8 bytes past the name lies the origin's z.
  EXPECT_FLOAT_EQ(Float(md3, Int(md3, 96) + 64 + 8), 8);

  // Frame bounds hold every vertex; a 64-character name fills its field with no terminator.
  EXPECT_FLOAT_EQ(Float(md3, 108 + 4), -2);
  // The frame's maximum follows the 12 bytes of its minimum, and 8 more reach z.
  EXPECT_FLOAT_EQ(Float(md3, 108 + 12 + 8), 511.984375f);
  EXPECT_EQ(md3.substr(surface + 4, 64), std::string(64, 'a'));
  EXPECT_EQ(Int(md3, surface + 72), 1);  // frames
  EXPECT_EQ(Int(md3, surface + 80), 3);  // vertices
  EXPECT_EQ(Int(md3, surface + 84), 1);  // triangles
  // Offsets inside a surface count from the surface's own start, not from the file's, hence the
  // added base in the checks from here on.
  EXPECT_EQ(md3.compare(surface + Int(md3, surface + 92), 11, std::string("models/tri\0", 11)), 0);
  EXPECT_EQ(Int(md3, surface + Int(md3, surface + 88) + 8), 2);
  EXPECT_FLOAT_EQ(Float(md3, surface + Int(md3, surface + 96) + 8), 1);
  // A stored vertex is four shorts, 8 bytes, so the position of vertex 1 begins at 8.
  const int xyz = surface + Int(md3, surface + 100);
  EXPECT_EQ(Short(md3, xyz + 8), 64);
  EXPECT_EQ(Short(md3, xyz + 10), -128);
  EXPECT_EQ(Short(md3, xyz + 12), 32767);
  EXPECT_EQ(surface + Int(md3, surface + 104), static_cast<int>(md3.size()));
}

// The low byte is the angle down from +z and the high byte the angle around z from +x, with 256
// steps to a full turn. So (0, 1, 0) is 64 steps in both, 0x4040, and the 45 degrees of (r, 0, r)
// are 32 steps, 0x0020.
TEST(ModelWriter, EncodesNormalsAsLatitudeAndLongitude) {
  struct Case {
    ModelWriter::Vec3 normal;
    int word;
  };
  const float r = std::sqrt(0.5f);
  const Case cases[] = {
      {{0, 0, 1}, 0x0000},  {{1, 0, 0}, 0x0040},  {{0, 1, 0}, 0x4040},
      {{-1, 0, 0}, 0x8040}, {{0, 0, -1}, 0x0080}, {{r, 0, r}, 0x0020},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModelWriter::EncodeNormal(c.normal), c.word)
        << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];

  // The front of a triangle (a, b, c) is cross(c - a, b - a), as the renderer takes it: this one
  // faces down.
  const std::string md3 = ModelWriter::WriteMd3(Triangle());
  const int surface = Int(md3, 100);
  const int xyz = surface + Int(md3, surface + 100);
  // With these corners the cross product is (0, 16, 0) x (16, 0, 0) = (0, 0, -256), straight down,
  // which encodes as 0x0080. The normal sits behind the three position shorts, at byte 6.
  for (int v = 0; v < 3; v++) EXPECT_EQ(Short(md3, xyz + 8 * v + 6), 0x0080) << v;
}

TEST(ModelWriter, WritesChosenFaults) {
  // The triangle names vertex 7 of a surface with one vertex; the "unchecked" statement lets it
  // through, where RefusesBrokenDescriptions shows the same kind of mistake refused.
  const ModelWriter::ModelDescription model = ModelWriter::ParseDescription(
      "surface s shader\nvert 0 0 0 0 0\ntri 0 0 7\nunchecked\n"
      "override header numFrames -1\noverride surface 0 ofsEnd 0\ntruncate 200\n");
  const std::string md3 = ModelWriter::WriteMd3(model);
  ASSERT_EQ(md3.size(), 200u);
  EXPECT_EQ(Int(md3, 76), -1);
  const int surface = Int(md3, 100);
  EXPECT_EQ(Int(md3, surface + 104), 0);
  // Laid out before the cut: the header still gives the whole length.
  EXPECT_EQ(Int(md3, 104), 108 + 56 + 108 + 68 + 12 + 8 + 8);
}

TEST(ModelWriter, ToolWritesFilesAnImporterReads) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvex-modelwriter-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real directory name from
  // here on.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string out = pattern + "/two_frames.md3";
  const std::string tool = ToolRuns::Tool("modelwriter");
  ASSERT_EQ(ToolRuns::ExitCode(tool + kExample + " " + out), 0);

  // A raw import keeps three vertices per triangle and shows the first frame.
  const std::string report = pattern + "/info.txt";
  ASSERT_EQ(ToolRuns::ExitCode("assimp info " + out + " -r -v >" + report + " 2>&1"), 0)
      << ReadFile(report);
  const std::string info = ReadFile(report);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(info, match, std::regex("Meshes: +(\\d+)"))) << info;
  EXPECT_EQ(match[1], "2");
  // Eight triangles of the body and one of the flag.
  ASSERT_TRUE(std::regex_search(info, match, std::regex("Faces: +(\\d+)")));
  EXPECT_EQ(match[1], "9");
  // Meshes are listed as [vertices / bones / faces | ...], the last surface first.
  std::vector<std::pair<int, int>> meshes;
  const std::regex mesh("\\d+ \\(\\): \\[(\\d+) / 0 / (\\d+) \\| triangle\\]");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), mesh); it != std::sregex_iterator();
       ++it)
    meshes.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
  // The body's 8 triangles show as 24 vertices although the description has only 8, because the
  // raw import does not join corners.
  EXPECT_EQ(meshes, (std::vector<std::pair<int, int>>{{3, 1}, {24, 8}}));
  // The importer turns z up into y up: (x, y, z) shows as (x, z, -y).
  EXPECT_NE(info.find("Minimum point      (-8.000000 0.000000 -16.000000)"), std::string::npos);
  // Turned back, the two corners say that the first frame spans x from -8 to 8, y from -8 to 16
  // and z from 0 to 32.
  EXPECT_NE(info.find("Maximum point      (8.000000 32.000000 8.000000)"), std::string::npos);
  EXPECT_NE(info.find("'models/demo/body'"), std::string::npos);
  EXPECT_NE(info.find("'models/demo/flag'"), std::string::npos);
  ASSERT_NE(info.find("tag_head"), std::string::npos);
  // The search starts at the tag's name, so an equal translation listed before it cannot satisfy
  // the check.
  EXPECT_NE(info.find("T:[0.000000 0.000000 16.000000]", info.find("tag_head")), std::string::npos);

  ToolRuns::ExpectRefused(tool, pattern, "frames 0\n", "md3");
  std::filesystem::remove_all(pattern);
}

}  // namespace
