// Registering models from a temporary home path's packages on a started renderer: names, levels
// of detail, the loaders names are routed to, failed names, and the queries on what loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DescriptionText.h"
#include "ModelDescription.h"
#include "engine/core/Command.h"
#include "engine/core/MathBounds.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/registry/ModelQueries.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// A fan of verts vertices over frames frames (frame f raised by f units), so that levels tell
// themselves apart by their vertex count.
std::string Md3(int verts, int frames = 1, const std::string& extra = "") {
  // The extra lines go in ahead of the surface line. Vertex v stands at x = 4v and y = 0 or 8 by
  // turns, written once per frame with z equal to the frame number: vertex 1 of Md3(4, 2) becomes
  // "vert 0 0 4 8 0 4 8 1".
  std::string text =
      "frames " + std::to_string(frames) + "\n" + extra + "surface body models/body\n";
  for (int v = 0; v < verts; v++) {
    text += "vert 0 0";
    for (int f = 0; f < frames; f++)
      text +=
          " " + std::to_string(v * 4) + " " + std::to_string(v % 2 * 8) + " " + std::to_string(f);
    text += "\n";
  }
  // The triangles share vertex 0, so a level has verts - 2 of them: four vertices give (0, 1, 2)
  // and (0, 2, 3).
  for (int v = 1; v + 1 < verts; v++)
    text += "tri 0 " + std::to_string(v) + " " + std::to_string(v + 1) + "\n";
  return ModelWriter::WriteMd3(ModelWriter::ParseDescription(text));
}

// Two tags with one place per frame, so this text needs a description of two frames. A place is an
// origin and, if given, three axes; without them the tag is unturned. In frame 1 tag_weapon has
// moved 8 units along x and made a quarter turn, its forward axis pointing along y.
const char* const kTags = R"(tag tag_weapon
place 0 0 0
place 8 0 0  0 1 0  -1 0 0  0 0 1
tag tag_head
place 0 0 16
place 0 0 32
)";

class ModelRegistry : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
  }

  const model_t& Model(int handle) { return *R_GetModelByHandle(handle); }
  int Levels(int handle) { return Model(handle).numLods; }
  // The vertex count of a level, which names the file it came from.
  int Verts(int handle, int slot) {
    // An empty slot answers 0, which no file here can give, since the smallest model packed has 3
    // vertices.
    const mdvModel_t* level = Model(handle).mdv[slot];
    return level != nullptr ? level->surfaces[0].numVerts : 0;
  }
};

TEST_F(ModelRegistry, NamesAreRegisteredOnceAndExactly) {
  // 7 + 52 + 4 = 63 characters, the longest name still accepted. The name with 53 letters further
  // down is one too many.
  const std::string name63 = "models/" + std::string(52, 'n') + ".md3";
  ASSERT_EQ(name63.size(), 63u);
  Pack("names", {{"models/a.md3", Md3(3)}, {name63, Md3(4)}});
  // The started renderer may already hold models, so handles and counts are compared with this
  // number instead of fixed ones.
  const int first = R_NumModels();

  const int a = RE_RegisterModel("models/a.md3");
  // A handle is the model's index in the table, and a new model goes at the end, so the old count
  // is the next handle.
  EXPECT_EQ(a, first);
  EXPECT_EQ(Model(a).type, MODEL_MDV);
  // The second time reads nothing: the packages are gone and the handle stays.
  FS::PakPath::UnloadAll();
  EXPECT_EQ(RE_RegisterModel("models/a.md3"), a);
  // The long name has not been registered yet, so its file must be readable again.
  Pack("names", {{"models/a.md3", Md3(3)}, {name63, Md3(4)}});
  EXPECT_EQ(RE_RegisterModel(name63.c_str()), a + 1);
  EXPECT_STREQ(Model(a + 1).name, name63.c_str());

  // Cleared so that the messages counted below come from the refused names alone.
  capture.Clear();
  const std::string name64 = "models/" + std::string(53, 'n') + ".md3";
  EXPECT_EQ(RE_RegisterModel(name64.c_str()), 0);
  EXPECT_TRUE(capture.Contains("Model name exceeds MAX_QPATH"));
  EXPECT_EQ(RE_RegisterModel(""), 0);
  EXPECT_EQ(RE_RegisterModel(nullptr), 0);
  EXPECT_EQ(capture.CountContaining("RE_RegisterModel: NULL name"), 2);
  // The three refused names took no slot: the count still covers just the two models registered
  // above. That differs from a name whose file fails to load, which does take one.
  EXPECT_EQ(R_NumModels(), a + 2);

  // Another case is another model, whatever the packages find for it.
  const int upper = RE_RegisterModel("models/A.md3");
  // The count grows whether or not a file is found under this spelling, because a failed name
  // keeps a slot too. The handle is therefore only required to differ from the first one.
  EXPECT_EQ(R_NumModels(), a + 3);
  EXPECT_NE(upper, a);
}

TEST_F(ModelRegistry, AFailedNameAnswersZeroWithoutBeingReadAgain) {
  ModelWriter::ModelDescription wrong =
      ModelWriter::ParseDescription("surface s x\nvert 0 0 0 0 0\n");
  // The description is valid but for the version field, overwritten with 16, so the loader gets as
  // far as its version check and names both numbers.
  wrong.overrides.push_back({-1, "version", 16});
  // lost has no level 0 file, only a level 1 file of junk. Its warning still carries the name that
  // was asked for, models/lost.md3.
  Pack("bad", {{"models/junk.md3", "JUNK and more bytes"},
               {"models/wrong.md3", ModelWriter::WriteMd3(wrong)},
               {"models/lost_1.md3", "JUNK"}});
  struct Case {
    const char* name;
    const char* warning;
  };
  // A null warning means that the log is not checked for that name.
  const Case cases[] = {
      {"models/junk.md3", "RE_RegisterModel: unknown fileid for models/junk.md3"},
      {"models/wrong.md3", "R_LoadMD3: models/wrong.md3 has wrong version (16 should be 15)"},
      {"models/lost.md3", "RE_RegisterModel: unknown fileid for models/lost.md3"},
      {"models/missing.md3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    // The count before the call is also the index the failed name will get. It is the way to reach
    // that slot, since the call itself answers 0.
    const int models = R_NumModels();
    EXPECT_EQ(RE_RegisterModel(c.name), 0);
    EXPECT_EQ(R_NumModels(), models + 1);
    EXPECT_EQ(Model(models).type, MODEL_BAD);
    EXPECT_STREQ(Model(models).name, c.name);
    if (c.warning != nullptr) {
      EXPECT_EQ(capture.CountContaining(c.warning), 1);
    }
    EXPECT_EQ(RE_RegisterModel(c.name), 0);
    // The second request finds the slot of the first: no slot is added, and the log, not cleared
    // in between, still holds a single warning.
    EXPECT_EQ(R_NumModels(), models + 1);
    if (c.warning != nullptr) {
      EXPECT_EQ(capture.CountContaining(c.warning), 1);
    }
  }
}

TEST_F(ModelRegistry, LevelsOfDetailComeFromNumberedFiles) {
  // A level's number can be read from its vertex count: level n has n + 3 vertices. gap lacks
  // level 1, far has level 3 alone, and broken_2 starts with the MD3 identifier but has nothing
  // usable after it.
  Pack("levels", {{"models/head.md3", Md3(3)},
                  {"models/head_1.md3", Md3(4)},
                  {"models/head_2.md3", Md3(5)},
                  {"models/head_3.md3", Md3(6)},
                  {"models/gun.md3", Md3(3)},
                  {"models/gun_1.md3", Md3(4)},
                  {"models/gap.md3", Md3(3)},
                  {"models/gap_2.md3", Md3(5)},
                  {"models/far_3.md3", Md3(6)},
                  {"models/broken.md3", Md3(3)},
                  {"models/broken_2.md3", "IDP3 but not a model"},
                  {"models/broken_3.md3", Md3(6)}});
  struct Case {
    const char* name;
    int numLods;
    int verts[4];  // of each slot, 0 for none
  };
  // numLods counts the files that loaded, and the slots below it are filled. far has one file, so
  // slot 0 borrows level 3 while slots 1 and 2 stay empty. The search runs from level 3 down to 0:
  // for broken it stops at level 2, and slot 0 shows the 6 vertices of level 3 instead of the 3 in
  // broken.md3.
  const Case cases[] = {
      {"models/head.md3", 4, {3, 4, 5, 6}},
      {"models/gun.md3", 2, {3, 4, 0, 0}},
      // Slot 1 takes the nearest level, the less detailed on a tie.
      {"models/gap.md3", 2, {3, 5, 5, 0}},
      {"models/far.md3", 1, {6, 0, 0, 6}},
      // A level failing after a less detailed one loaded ends the search.
      {"models/broken.md3", 1, {6, 0, 0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = RE_RegisterModel(c.name);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(Levels(handle), c.numLods);
    // kMaxModelLods must not exceed 4, the number of counts a case holds.
    for (int slot = 0; slot < kMaxModelLods; slot++) EXPECT_EQ(Verts(handle, slot), c.verts[slot]);
  }
  // Level 0 failing makes the model bad even with others loaded.
  Pack("levels0", {{"models/nozero.md3", "IDP3 not a model"}, {"models/nozero_1.md3", Md3(4)}});
  EXPECT_EQ(RE_RegisterModel("models/nozero.md3"), 0);
}

TEST_F(ModelRegistry, SkeletalNamesAreRoutedByTheirBytesAndRetriedAsMD3) {
  // The bytes choose the loader, and after a failure the name is tried as MD3 with its last
  // character replaced by 3, giving x.md5mes3. Further levels drop the extension, giving x_1.md3.
  // The length 20 is spelled out for y.iqm because its text contains zero bytes: 16 of identifier,
  // then the version 2 in four bytes.
  Pack("skeletal", {{"models/x.md5mesh", "md5version 10\n"},
                    {"models/x.md5mes3", Md3(3)},
                    {"models/x_1.md3", Md3(4)},
                    {"models/y.iqm", std::string("INTERQUAKEMODEL\0\2\0\0\0", 20)},
                    {"models/z.iqm", "neither"}});
  capture.Clear();
  const int x = RE_RegisterModel("models/x.md5mesh");
  ASSERT_NE(x, 0);
  // The text ends after its version line, so the parser finds an empty token where the joint count
  // should be.
  EXPECT_TRUE(Warned("R_LoadMD5: expected 'numJoints' found '' in model 'models/x.md5mesh'"));
  EXPECT_EQ(Model(x).type, MODEL_MDV);
  // Level 0 came from x.md5mes3 with 3 vertices and level 1 from x_1.md3 with 4.
  EXPECT_EQ(Levels(x), 2);
  EXPECT_EQ(Verts(x, 0), 3);
  EXPECT_EQ(Verts(x, 1), 4);

  EXPECT_EQ(RE_RegisterModel("models/y.iqm"), 0);
  EXPECT_TRUE(Warned("R_LoadIQModel: file size of models/y.iqm is too small."));
  // Tried as models/y.iq3 and models/y_1.md3 ... : none there.
  EXPECT_EQ(Model(R_NumModels() - 1).type, MODEL_BAD);
  // The IQM loader has just warned about y.iqm, so the log must be empty before z.iqm is shown
  // never to reach that loader.
  capture.Clear();
  EXPECT_EQ(RE_RegisterModel("models/z.iqm"), 0);
  EXPECT_FALSE(capture.Contains("R_LoadIQModel"));
}

TEST_F(ModelRegistry, HandlesOutsideTheTableGiveTheBadModel) {
  // Slot 0 is a real entry holding the bad model, so asking for it is no error and logs nothing.
  // Handles out of range get the same model, but with a warning.
  const model_t* bad = R_GetModelByHandle(0);
  capture.Clear();
  EXPECT_EQ(R_GetModelByHandle(0), bad);
  EXPECT_FALSE(capture.Contains("out of range"));
  EXPECT_EQ(R_GetModelByHandle(-1), bad);
  EXPECT_TRUE(capture.Contains("Warn: R_GetModelByHandle: index=-1 out of range"));
  // The count is the first index past the table, one more than the last valid handle.
  const int end = R_NumModels();
  EXPECT_EQ(R_GetModelByHandle(end), bad);
  EXPECT_TRUE(
      capture.Contains("R_GetModelByHandle: index=" + std::to_string(end) + " out of range"));
  // Bounds left alone would add up to 2, so a sum of 0 shows that the call wrote to them for a bad
  // handle as well.
  vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
  RE_GetModelBounds(-1, mins, maxs);
  for (int k = 0; k < 3; k++) EXPECT_EQ(mins[k] + maxs[k], 0);
}

TEST_F(ModelRegistry, BoundsAndTagsOfAnAnimatedModel) {
  Pack("tags", {{"models/tagged.md3", Md3(4, 2, kTags)}});
  const int handle = RE_RegisterModel("models/tagged.md3");
  ASSERT_NE(handle, 0);
  vec3_t mins, maxs;
  RE_GetModelBounds(handle, mins, maxs);
  EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{0, 0, 0}));
  // The last of four vertices is at x = 3 * 4 = 12, and odd ones are at y = 8. The z of 0 shows
  // that frame 0 is measured: frame 1 lies at z = 1.
  EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{12, 8, 0}));

  refEntity_t entity{};
  entity.modelHandle = handle;
  entity.frame = 1;
  // The weight belongs to previousFrame: 0 gives frame 1 as it is, and 1 gives frame 0.
  entity.previousFrame = 0;
  struct Case {
    const char* tag;
    float weight;
    int index;
    vec3_t origin;
    vec3_t forward;
  };
  // Halfway between forward along x and forward along y the blend is (0.5, 0.5, 0), and
  // normalising it makes both parts the root of one half.
  const float half = std::sqrt(0.5f);
  // For tag_head a quarter of frame 0 and three quarters of frame 1 put z at 0.25 * 16 + 0.75 * 32
  // = 28. The weapon at one half is midway between x = 8 and x = 0.
  const Case cases[] = {
      {"tag_weapon", 0, 0, {8, 0, 0}, {0, 1, 0}},
      {"tag_weapon", 1, 0, {0, 0, 0}, {1, 0, 0}},
      {"tag_weapon", 0.5f, 0, {4, 0, 0}, {half, half, 0}},
      {"tag_head", 0.25f, 1, {0, 0, 28}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.weight));
    entity.previousFrameWeight = c.weight;
    tagOrientation_t tag{};
    EXPECT_EQ(RE_InterpolateTag(&tag, &entity, c.tag, 0), c.index);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(tag.origin[k], c.origin[k], 1e-5);
      EXPECT_NEAR(tag.axis[0][k], c.forward[k], 1e-3);
    }
  }
  // An out-of-range frame reads the last one; a start past the tag misses it.
  entity.frame = entity.previousFrame = 7;
  entity.previousFrameWeight = 0;
  tagOrientation_t tag{};
  // The search includes its start index, so starting at 1 still finds tag_head, which is tag 1.
  EXPECT_EQ(RE_InterpolateTag(&tag, &entity, "tag_head", 1), 1);
  EXPECT_FLOAT_EQ(tag.origin[2], 32);
  // tag_head starting at 2 is searched for past its own index, and tag_hand does not exist. Both
  // misses answer -1 and reset the orientation to a zero origin and unturned axes, whose diagonal
  // adds up to 3.
  for (const auto& [name, start] : {std::pair{"tag_head", 2}, std::pair{"tag_hand", 0}}) {
    tag.origin[0] = 99;
    EXPECT_EQ(RE_InterpolateTag(&tag, &entity, name, start), -1);
    EXPECT_EQ(tag.origin[0], 0);
    EXPECT_EQ(tag.axis[0][0] + tag.axis[1][1] + tag.axis[2][2], 3);
  }
  // Models without tags leave the orientation as it was.
  entity.modelHandle = 0;
  tag.origin[0] = 99;
  EXPECT_EQ(RE_InterpolateTag(&tag, &entity, "tag_head", 0), -1);
  EXPECT_EQ(tag.origin[0], 99);
  // A tag's name is not a bone's name: the bone query finds nothing in an MD3 model.
  EXPECT_EQ(RE_FindBoneIndex(handle, "tag_head"), -1);
}

TEST_F(ModelRegistry, LevelsAreChosenByProjectedSizeScaleAndBias) {
  Pack("lod", {{"models/l.md3", Md3(3)},
               {"models/l_1.md3", Md3(4)},
               {"models/l_2.md3", Md3(5)},
               {"models/l_3.md3", Md3(6)},
               {"models/one.md3", Md3(3)}});
  const int four = RE_RegisterModel("models/l.md3");
  const int one = RE_RegisterModel("models/one.md3");
  ASSERT_NE(four, 0);
  ASSERT_NE(one, 0);
  // A projection that makes a sphere's size its radius over its distance along x.
  viewParameters_t& view = rendererGlobals.viewParms;
  // Cleared first, so the camera stands at the origin and an entity's x is its distance.
  view = {};
  view.camera.axis[0][0] = 1;
  view.projectionMatrix[5] = 1;
  view.projectionMatrix[11] = -1;
  vec3_t mins, maxs;
  RE_GetModelBounds(four, mins, maxs);
  // The radius turns a wanted size into a distance: size 0.01 needs an entity 100 radii away.
  const float radius = RadiusFromBounds(mins, maxs);
  struct Case {
    int handle;
    float size;  // of the view, 0 behind the camera
    const char* scale;
    const char* bias;
    int lod;
  };
  // With f = 1 - size * scale, the level is f times the level count, truncated, then shifted by
  // the bias and held within the model's levels. Size 0.09 at scale 5 gives f = 0.55 and 2.2, so
  // level 2; bias 3 would make it 5 and is held at 3. Behind the camera the level starts from 0
  // before the bias, and a model of one level stays at 0.
  const Case cases[] = {
      {four, 0.01f, "5", "0", 3},  // f = 0.95: 3.8 truncated
      {four, 0.09f, "5", "0", 2},  // f = 0.55
      {four, 0.5f, "5", "0", 0},   // f below 0
      {four, 0.09f, "5", "1", 3},   {four, 0.09f, "5", "3", 3},   {four, 0.09f, "5", "-1", 1},
      {four, 0.09f, "5", "-5", 0},  {four, 0.01f, "100", "0", 3},  // scale clamped to 20: 3.2
      {four, 0.04f, "100", "0", 0},                                // f = 0.2: 0.8
      {four, 0, "5", "0", 0},       {four, 0, "5", "2", 2},       {one, 0.01f, "5", "1", 0},
      {one, 0.01f, "5", "-2", 0},
  };
  frameEntity_t entity{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.scale + " " + c.bias);
    Cvar_Set("r_lodScale", c.scale);
    Cvar_Set("r_lodBias", c.bias);
    // The choice reads the model from the renderer's globals, not from the entity, whose handle
    // stays unset here, so this must be set before the call.
    rendererGlobals.currentModel = R_GetModelByHandle(c.handle);
    entity.e.origin[0] = c.size > 0 ? radius / c.size : -10;
    EXPECT_EQ(R_PickModelLod(&entity), c.lod);
  }
  // A frame outside level 0 sizes the entity by frame 0.
  entity.e.frame = 1 << 30;
  // The same distance as in the first case, so level 3 is expected again despite the impossible
  // frame.
  entity.e.origin[0] = radius / 0.01f;
  rendererGlobals.currentModel = R_GetModelByHandle(four);
  Cvar_Set("r_lodScale", "5");
  Cvar_Set("r_lodBias", "0");
  EXPECT_EQ(R_PickModelLod(&entity), 3);
  // The view and both cvars are global state, so they are put back once the last choice is made.
  view = {};
  Cvar_Reset("r_lodScale");
  Cvar_Reset("r_lodBias");
}

TEST_F(ModelRegistry, ListModelsPrintsEveryLevelAndWithFramesTheirContents) {
  Pack("list", {{"models/anim.md3", Md3(4, 2, kTags)},
                {"models/anim_1.md3", Md3(3, 2)},
                {"models/gap.md3", Md3(3)},
                {"models/gap_2.md3", Md3(5)}});
  ASSERT_NE(RE_RegisterModel("models/anim.md3"), 0);
  ASSERT_NE(RE_RegisterModel("models/gap.md3"), 0);
  EXPECT_EQ(RE_RegisterModel("models/none.md3"), 0);
  // The total counts printed levels, not names: two for anim, two for gap and one for the failed
  // name make 5. The bad model in slot 0 is not listed. gap's LOD 1 is its level 2 file, in the
  // slot it was lent to.
  const std::vector<std::string> plain = {
      "0.00 MB 'models/anim.md3' LOD = 0",
      "\t\tnumTags = 2",
      "\t\t\ttagName = 'tag_weapon'",
      "\t\t\ttagName = 'tag_head'",
      "0.00 MB 'models/anim.md3' LOD = 1",
      "\t\tnumTags = 0",
      "0.00 MB 'models/gap.md3' LOD = 0",
      "\t\tnumTags = 0",
      "0.00 MB 'models/gap.md3' LOD = 1",
      "\t\tnumTags = 0",
      "0.00 MB 'models/none.md3'",
      " 0.00 MB total model memory",
      " 5 total models",
  };
  capture.Clear();
  Cmd::ExecuteCommandLine("listModels", false);
  EXPECT_EQ(capture.Lines(), plain);

  std::vector<std::string> frames = plain;
  // These lines follow a level's heading when frames are asked for. Just anim gets them, having
  // two frames; gap has a single frame and prints as before. The triangle counts are the vertex
  // counts less two.
  const std::vector<std::string> anim0 = {"\tnumSurfaces = 1", "\tnumFrames = 2",
                                          "\t\tmesh = 'body'", "\t\t\tnumVertexes = 4",
                                          "\t\t\tnumTriangles = 2"};
  const std::vector<std::string> anim1 = {"\tnumSurfaces = 1", "\tnumFrames = 2",
                                          "\t\tmesh = 'body'", "\t\t\tnumVertexes = 3",
                                          "\t\t\tnumTriangles = 1"};
  // The later block goes in first: placed at index 1 beforehand, the five lines of anim0 would
  // push the LOD 1 heading from index 4 to 9, and index 5 would be wrong.
  frames.insert(frames.begin() + 5, anim1.begin(), anim1.end());
  frames.insert(frames.begin() + 1, anim0.begin(), anim0.end());
  capture.Clear();
  Cmd::ExecuteCommandLine("listModels frames", false);
  EXPECT_EQ(capture.Lines(), frames);
}

}  // namespace
