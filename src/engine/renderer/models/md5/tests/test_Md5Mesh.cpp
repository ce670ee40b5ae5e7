/*
 * Feeds R_ReadMD5 one good text and many small edits of it, and checks the model, the warning or
 * the drop that follows. Example writes the text, Replace changes one place in it and Read parses
 * the result under a fixed model name, which the expected messages repeat. A fault ends in one of
 * two ways: Read returns false after a warning, or a Sys::DropErr is thrown. Tests that catch a
 * drop call Sys::ForgetDrops before going on, since a burst of drops is fatal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/md5/Md5Mesh.h"

namespace {

std::string Example() { return ModelWriter::WriteMd5Mesh(ModelWriter::ExampleSkeletalModel()); }

// The text with its first "from" replaced.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A pattern that is no longer in the writer's output fails here, so a case cannot quietly test
  // the unchanged text. EXPECT_NE does not stop the function, hence the second test before
  // replace, which would throw on npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool Read(const std::string& text, md5Model_t& model) {
  return R_ReadMD5(text.c_str(), "models/skel.md5mesh", model);
}

TEST(Md5Mesh, ReadsBonesBindPoseAndBounds) {
  md5Model_t model;
  ASSERT_TRUE(Read(Example(), model));
  ASSERT_EQ(model.numBones, 3);
  EXPECT_STREQ(model.bones[2].name, "head");
  EXPECT_EQ(model.bones[0].parentIndex, -1);
  EXPECT_EQ(model.bones[2].parentIndex, 1);
  EXPECT_FLOAT_EQ(model.bones[2].origin[2], 16);
  EXPECT_NEAR(model.bones[2].rotation[2], -std::sqrt(0.5f), 1e-6);
  // The text stores x, y and z only. With z = -0.7071 the reader rebuilds w as -sqrt(1 - 0.5) =
  // -0.7071, taking the negative root.
  EXPECT_NEAR(model.bones[2].rotation[3], -std::sqrt(0.5f), 1e-6);
  EXPECT_FLOAT_EQ(model.bones[2].joint.trans[2], 16);

  ASSERT_EQ(model.surfaces.size(), 2u);
  const md5Surface_t& body = model.surfaces[0];
  EXPECT_STREQ(body.shaderName, "models/skel/body");
  ASSERT_EQ(body.verts.size(), 6u);
  ASSERT_EQ(body.triangles.size(), 4u);
  EXPECT_EQ(body.triangles[1], (std::array<int, 3>{0, 4, 3}));
  // Bounds in model units; positions divided by the largest extent, the hat's top at 20.
  EXPECT_FLOAT_EQ(model.bounds[1][2], 20);
  EXPECT_NEAR(model.bounds[0][1], -3.4641016f, 1e-5);
  // The stored positions are model units divided by this: x = 4 becomes 0.2 and z = 8 becomes 0.4
  // below, while the bounds stay undivided.
  EXPECT_FLOAT_EQ(model.internalScale, 20);
  const md5Vertex_t& upper = body.verts[3];
  EXPECT_NEAR(upper.position[0], 4.0f / 20, 1e-6);
  EXPECT_NEAR(upper.position[2], 8.0f / 20, 1e-6);
  EXPECT_FLOAT_EQ(upper.position[3], 1);
  EXPECT_EQ(upper.numWeights, 2);
  EXPECT_EQ(upper.boneIndexes[1], 1);
  EXPECT_FLOAT_EQ(upper.boneWeights[1], 0.75f);
  // The hat, placed through the turned head, faces -y: (c - a) x (b - a) of its triangle (0, 2, 1).
  const md5Vertex_t& top = model.surfaces[1].verts[2];
  EXPECT_NEAR(top.position[2], 1, 1e-6);
  EXPECT_NEAR(top.normal[1], -1, 1e-5);
  // Positions carry 1 in their fourth component and normals 0, so a 4x4 transform moves the former
  // but only turns the latter.
  EXPECT_FLOAT_EQ(top.normal[3], 0);
  EXPECT_NEAR(top.tangent[0] * top.tangent[0] + top.tangent[1] * top.tangent[1] +
                  top.tangent[2] * top.tangent[2],
              1, 1e-5);
}

TEST(Md5Mesh, RebuildsWFromTheOtherComponents) {
  md5Model_t model;
  // The sum of squares 1.28 passes 1: w is 0.
  ASSERT_TRUE(Read(Replace(Example(), "( 0 0 8 ) ( 0 0 0 )", "( 0 0 8 ) ( 0.8 0.8 0 )"), model));
  EXPECT_FLOAT_EQ(model.bones[1].rotation[0], 0.8f);
  EXPECT_FLOAT_EQ(model.bones[1].rotation[3], 0);
  // The root has x, y and z of 0, so its w is -sqrt(1 - 0) = -1, not +1.
  EXPECT_FLOAT_EQ(model.bones[0].rotation[3], -1);
}

TEST(Md5Mesh, RefusesBrokenText) {
  Cvar::SetValue("logs.suppression.enabled", "off");  // the cases share formats
  struct Case {
    std::string from, to, warning;
  };
  // Each case breaks one thing in the good text. 65536, whose low 16 bits are all zero, gets the
  // same warning as 0 joints. The counts 9000 and 19999 lie below the limits of 10000 and 20000
  // that drop the game, so they reach the check against the length of the text. A vertex with two
  // weights starting at 8 would need weights 8 and 9, but the surface has 0 to 8.
  const Case cases[] = {
      {"MD5Version 10", "MD5Version 11",
       "R_LoadMD5: models/skel.md5mesh has wrong version (11 should be 10)"},
      {"numJoints 3", "numJoints 0", "R_LoadMD5: 'models/skel.md5mesh' has no bones"},
      {"numJoints 3", "numJoints 65536", "R_LoadMD5: 'models/skel.md5mesh' has no bones"},
      {"numJoints 3", "numJoints 257",
       "R_LoadMD5: 'models/skel.md5mesh' has more than 256 bones (257)"},
      {"numMeshes 2", "numMeshes 0", "R_LoadMD5: 'models/skel.md5mesh' has no surfaces"},
      {"numMeshes", "numSurfaces",
       "R_LoadMD5: expected 'numMeshes' found 'numSurfaces' in model 'models/skel.md5mesh'"},
      {"joints {", "joints [", "R_LoadMD5: expected '{' found '[' in model"},
      {"( 0 0 -0.70710677 )", "( 0 0 -0.70710677 ]", "R_LoadMD5: expected ')' found ']'"},
      {"\tshader", "\tmaterial", "R_LoadMD5: expected 'shader' found 'material'"},
      {"numtris 4", "numtris 4\n\ttri 9 0 1 4", "R_LoadMD5: expected 'numWeights' found 'tri'"},
      {"numJoints 3", "numJoints 4", "R_LoadMD5: expected '(' found 'mesh'"},
      // Faults the format leaves unchecked.
      {"tri 0 0 1 4", "tri 0 0 1 6",
       "R_LoadMD5: 'models/skel.md5mesh' has a triangle naming vertex 6 that its surface lacks"},
      {"tri 0 0 1 4", "tri 0 0 -1 4", "has a triangle naming vertex -1 that its surface lacks"},
      {"vert 5 ( 0.66666669 1 ) 7 2", "vert 5 ( 0.66666669 1 ) 8 2",
       "has a vertex whose weights start at 8 outside its surface"},
      {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ) -1 1",
       "has a vertex whose weights start at -1 outside its surface"},
      {"weight 4 1 0.75", "weight 4 3 0.75", "has a weight on bone 3 that the model lacks"},
      {"weight 4 1 0.75", "weight 4 -1 0.75", "has a weight on bone -1 that the model lacks"},
      {"numweights 9", "numweights -1", "has a weight count its text cannot hold (-1)"},
      {"numweights 9", "numweights 100", "has a weight count its text cannot hold (100)"},
      {"numverts 6", "numverts 9000", "has more verts than its text holds (9000)"},
      {"numtris 4", "numtris 19999", "has more triangles than its text holds (19999)"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a warning from an earlier one cannot satisfy this one.
    TestSupport::CaptureTarget log;
    md5Model_t model;
    EXPECT_FALSE(Read(Replace(Example(), c.from, c.to), model)) << c.to;
    EXPECT_TRUE(log.Contains(c.warning)) << c.to;
  }
}

TEST(Md5Mesh, DropsTheGameAsTheFormatAsks) {
  struct Case {
    std::string from, to, message;
  };
  // Values sit just past their limits: with 3 bones a parent may be -1 to 2, so 3 and -2 both
  // drop; 10001 and 20001 are one over. "numtris 1" is found in the second mesh, as the first has
  // 4 triangles.
  const Case cases[] = {
      {"\"head\"\t1", "\"head\"\t3",
       "R_LoadMD5: 'models/skel.md5mesh' has bone 'head' with bad parent index 3 while numBones "
       "is 3"},
      {"\"head\"\t1", "\"head\"\t-2",
       "R_LoadMD5: 'models/skel.md5mesh' has bone 'head' with bad parent index -2 while numBones "
       "is 3"},
      {"numverts 6", "numverts 10001",
       "R_LoadMD5: 'models/skel.md5mesh' has more than 10000 verts on a surface (10001)"},
      {"numverts 6", "numverts -1",
       "R_LoadMD5: 'models/skel.md5mesh' has more than 10000 verts on a surface (-1)"},
      {"vert 1 ( 0.33333334 0 ) 1 1", "vert 1 ( 0.33333334 0 ) 1 5",
       "R_LoadMD5: vertex 1 requires more than 4 weights on surface (0) in model "
       "'models/skel.md5mesh'"},
      {"numtris 1", "numtris 20001",
       "R_LoadMD5: 'models/skel.md5mesh' has more than 20000 triangles on a surface (20001)"},
  };
  for (const Case& c : cases) {
    md5Model_t model;
    try {
      Read(Replace(Example(), c.from, c.to), model);
      // Reached only when Read returns without throwing, whether it accepted or refused the text.
      ADD_FAILURE() << c.message;
    } catch (const Sys::DropErr& drop) {
      EXPECT_EQ(drop.message(), c.message);
      // Without this the drops of successive cases would add up to a fatal burst.
      Sys::ForgetDrops();
    }
  }
}

TEST(Md5Mesh, ClampsBiasesIntoTheirByte) {
  struct Case {
    std::string bias;
    float weight;
  };
  // Values above 1 become 1 and those below 0 become 0, while 0.5 passes unchanged. NaN fails
  // every ordered comparison, so a clamp has to be written with care to bring it to 0.
  const Case cases[] = {{"2", 1}, {"1e30", 1}, {"-0.5", 0}, {"nan", 0}, {"0.5", 0.5f}};
  for (const Case& c : cases) {
    md5Model_t model;
    ASSERT_TRUE(Read(Replace(Example(), "weight 4 1 0.75", "weight 4 1 " + c.bias), model))
        << c.bias;
    EXPECT_FLOAT_EQ(model.surfaces[0].weights[4].boneWeight, c.weight) << c.bias;
    EXPECT_TRUE(std::isfinite(model.surfaces[0].verts[4].position[0])) << c.bias;
  }
}

// Parents are kept in 16 bits: a 200-bone chain keeps bone 150's parent.
TEST(Md5Mesh, KeepsParentsAbove127) {
  ModelWriter::SkeletalModel skeleton = ModelWriter::ExampleSkeletalModel();
  // One mesh is enough here; the long chain is made of added joints, each the child of the one
  // before.
  skeleton.meshes.resize(1);
  skeleton.animations.clear();
  for (int i = 3; i < 200; i++)
    skeleton.joints.push_back({"j" + std::to_string(i), i - 1, {{0, 0, 1}}});
  md5Model_t model;
  ASSERT_TRUE(Read(ModelWriter::WriteMd5Mesh(skeleton), model));
  EXPECT_EQ(model.numBones, 200);
  // A signed byte ends at 127 and would turn 150 into -106. Bone 128, whose parent is 127, checks
  // the last value that would still fit.
  EXPECT_EQ(model.bones[151].parentIndex, 150);
  EXPECT_EQ(model.bones[128].parentIndex, 127);
}

// Every cut of a good text is read or refused, never past its end.
TEST(Md5Mesh, SweepsCuts) {
  TestSupport::CaptureTarget log;
  const std::string good = Example();
  // Cuts at every third length, from the empty text upwards. The result is not checked: a cut may
  // be accepted, refused or dropped, but it must not crash or throw anything else.
  for (std::size_t length = 0; length < good.size(); length += 3) {
    md5Model_t model;
    try {
      Read(good.substr(0, length), model);
    } catch (const Sys::DropErr&) {
      Sys::ForgetDrops();
    }
  }
}

}  // namespace
