// The command area and the 2D calls of the export table, without GL.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/commands/FrontEnd2D.h"
#include "engine/renderer/commands/tests/CommandQueueFixture.h"
#include "engine/renderer/gl/BufferObjects.h"

namespace {

using TestSupport::CommandQueueTest;

// Tests the exact byte at which the queue starts to refuse commands, by moving the used count
// instead of filling the area with real commands.
TEST_F(CommandQueueTest, TheLastCommandLeavesRoomForTheEndOfTheList) {
  // The smallest command holds only its virtual-table pointer: 4 bytes on armhf, 8 on amd64.
  constexpr int kSmallest = int(sizeof(ResetMatrixTransformCommand));
  static_assert(kSmallest == sizeof(void*));
  // The last offset at which the smallest command still ends at or before the reserve. With 8-byte
  // pointers this is the area's size less the reserve less 8.
  constexpr int kLimit = kCommandAreaSize - kEndOfListReserve - kSmallest;
  RenderCommandList& list = List();

  // The bytes below this offset hold no commands now, so the list must not be walked with
  // Queued(); the check below casts the one known address instead.
  list.used = kLimit;
  RE_ResetMatrixTransform();
  EXPECT_EQ(list.used, kLimit + kSmallest);
  EXPECT_NE(dynamic_cast<const ResetMatrixTransformCommand*>(
                reinterpret_cast<const RenderCommand*>(list.cmds + kLimit)),
            nullptr);

  // One byte further the command would reach one byte into the reserve. The unchanged count shows
  // that a refused call takes no room.
  list.used = kLimit + 1;
  RE_ResetMatrixTransform();
  EXPECT_EQ(list.used, kLimit + 1);
  // A larger command is refused earlier; the end-of-list marker always fits.
  list.used = kCommandAreaSize - kEndOfListReserve - int(sizeof(StretchPicCommand)) + 1;
  RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
  EXPECT_EQ(list.used, kCommandAreaSize - kEndOfListReserve - int(sizeof(StretchPicCommand)) + 1);
}

// The fixture starts the queue as registered, so the test clears that flag and makes each call
// with arguments that are otherwise valid.
TEST_F(CommandQueueTest, NothingIsQueuedBeforeTheRendererIsRegistered) {
  rendererGlobals.registered = false;
  const float color[4] = {1, 1, 1, 1};
  const polyVert_t verts[3] = {};
  const int indexes[3] = {0, 1, 2};
  const matrix_t matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::function<void()> calls[] = {
      [] { RE_BeginFrame(); },
      [&] { RE_SetColor(color); },
      [] { RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0); },
      [] { RE_RotatedPic(0, 0, 1, 1, 0, 0, 1, 1, 0, 45); },
      [&] { RE_StretchPicGradient(0, 0, 1, 1, 0, 0, 1, 1, 0, color, 1); },
      [&] { RE_Add2dPolys(verts, 3, 0); },
      [&] { RE_Add2dPolysIndexed(verts, 3, indexes, 3, 0, 0, 0); },
      [&] { RE_SetMatrixTransform(matrix); },
      [] { RE_ResetMatrixTransform(); },
      [] { RE_ScissorEnable(false); },
      [] { RE_ScissorSet(0, 0, 1, 1); },
      [] { RE_Finish(); },
  };
  // All calls run before the checks, so one byte count of 0 answers for the whole table.
  for (const auto& call : calls) call();
  EXPECT_EQ(List().used, 0);
  // A polygon call must refuse before it takes vertices from the frame, not only before it queues
  // its command.
  EXPECT_EQ(rendererGlobals.scene.numPolyVerts, 0);
  EXPECT_FALSE(capture.Contains("RE_Finish"));
}

TEST_F(CommandQueueTest, PicturesAreCutToTheClipRectangle) {
  struct Case {
    const char* what;
    // Left, top, right and bottom edges, while a PicRegion holds a corner with width and height,
    // then the texture coordinates s1, t1, s2, t2.
    std::array<float, 4> clip;
    PicRegion pic;
    bool kept;
    PicRegion expected;
  };
  const std::array<float, 4> clip{25, 10, 75, 30};
  // Texture coordinates are cut in proportion to the picture. From x 0 to 100, cut to 25 to 75, s
  // runs from 0.25 to 0.75. A mirrored picture with s from 1 to 0 that loses its left half starts
  // at 0.5 and still ends at 0. A picture that merely touches an edge is dropped: one at x 15 with
  // width 10 ends exactly at 25.
  const Case cases[] = {
      {"no clip rectangle",
       {0, 0, 0, 0},
       {0, 0, 100, 40, 0, 0, 1, 1},
       true,
       {0, 0, 100, 40, 0, 0, 1, 1}},
      {"an empty rectangle clips nothing",
       {50, 10, 50, 30},
       {0, 0, 100, 40, 0, 0, 1, 1},
       true,
       {0, 0, 100, 40, 0, 0, 1, 1}},
      {"inside", clip, {30, 12, 10, 10, 0, 0, 1, 1}, true, {30, 12, 10, 10, 0, 0, 1, 1}},
      {"right of it", clip, {75, 12, 10, 10, 0, 0, 1, 1}, false, {}},
      {"left of it", clip, {15, 12, 10, 10, 0, 0, 1, 1}, false, {}},
      {"below it", clip, {30, 30, 10, 10, 0, 0, 1, 1}, false, {}},
      {"above it", clip, {30, 0, 10, 10, 0, 0, 1, 1}, false, {}},
      {"half out on the left",
       clip,
       {0, 12, 50, 10, 0, 0, 1, 1},
       true,
       {25, 12, 25, 10, 0.5f, 0, 1, 1}},
      {"half out on the right",
       clip,
       {50, 12, 50, 10, 0, 0, 1, 1},
       true,
       {50, 12, 25, 10, 0, 0, 0.5f, 1}},
      {"over both sides",
       clip,
       {0, 12, 100, 10, 0, 0, 1, 1},
       true,
       {25, 12, 50, 10, 0.25f, 0, 0.75f, 1}},
      {"half out at the top and bottom",
       clip,
       {30, 0, 10, 40, 0, 0, 1, 1},
       true,
       {30, 10, 10, 20, 0, 0.25f, 1, 0.75f}},
      {"mirrored coordinates",
       clip,
       {0, 12, 50, 10, 1, 0, 0, 1},
       true,
       {25, 12, 25, 10, 0.5f, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // R_ClipPic changes the region in place, so it gets a copy. What it leaves in a dropped region
    // is not checked.
    PicRegion pic = c.pic;
    ASSERT_EQ(R_ClipPic(c.clip.data(), pic), c.kept);
    if (!c.kept) continue;
    const float got[] = {pic.x, pic.y, pic.w, pic.h, pic.s1, pic.t1, pic.s2, pic.t2};
    const float want[] = {c.expected.x,  c.expected.y,  c.expected.w,  c.expected.h,
                          c.expected.s1, c.expected.t1, c.expected.s2, c.expected.t2};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  }

  // The picture call queues what is left, and nothing for a picture outside.
  RE_SetClipRegion(clip.data());
  // Spans x 90 to 100, wholly right of the edge at 75, so it queues nothing and the next picture
  // becomes command 0.
  RE_StretchPic(90, 12, 10, 10, 0, 0, 1, 1, 0);
  RE_StretchPic(0, 12, 50, 10, 0, 0, 1, 1, 0);
  // Null removes the clip rectangle, so the same picture now arrives with its full width of 50.
  RE_SetClipRegion(nullptr);
  RE_StretchPic(0, 12, 50, 10, 0, 0, 1, 1, 0);
  ASSERT_EQ(Queued().size(), 2u);
  const auto* cut = QueuedAs<StretchPicCommand>(0);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->x, 25);
  EXPECT_EQ(cut->w, 25);
  EXPECT_EQ(cut->s1, 0.5f);
  // Handle 0 is the default material, which the fixture put in the first place of the registry.
  EXPECT_EQ(cut->shader, rendererGlobals.defaultShader);
  EXPECT_EQ(QueuedAs<StretchPicCommand>(1)->w, 50);
}

TEST_F(CommandQueueTest, ColoursAndGradients) {
  // A null colour stands for opaque white.
  RE_SetColor(nullptr);
  const float red[4] = {1, 0, 0, 0.5f};
  RE_SetColor(red);
  // Components outside 0 to 1 are clamped before they become bytes: 2.0 gives 255 and -1.0 gives
  // 0. The fraction is cut off, so 0.5 * 255 = 127.5 gives 127.
  const float wild[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  RE_StretchPicGradient(1, 2, 3, 4, 0, 0, 1, 1, 0, wild, 3);
  RE_RotatedPic(1, 2, 3, 4, 0, 0, 1, 1, 0, 30);

  const auto* white = QueuedAs<SetColorCommand>(0);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(std::vector<float>(white->color, white->color + 4), std::vector<float>(4, 1.0f));
  EXPECT_EQ(QueuedAs<SetColorCommand>(1)->color[3], 0.5f);
  // QueuedAs casts dynamically and would accept a gradient as a StretchPicCommand too, so the test
  // names the derived class to prove which one was queued.
  const auto* gradient = QueuedAs<GradientPicCommand>(2);
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(gradient->gradientColor[0], 255);
  EXPECT_EQ(gradient->gradientColor[1], 0);
  EXPECT_EQ(gradient->gradientColor[2], 127);
  EXPECT_EQ(gradient->gradientColor[3], 255);
  EXPECT_EQ(gradient->gradientType, 3);
  EXPECT_EQ(gradient->h, 4);
  const auto* rotated = QueuedAs<RotatedPicCommand>(3);
  ASSERT_NE(rotated, nullptr);
  EXPECT_EQ(rotated->angle, 30);
}

TEST_F(CommandQueueTest, ScissorsAndTransforms) {
  // Enabling queues nothing by itself. Disabling queues a scissor over the whole window, 640 x 480
  // from the fixture, which is why the first command found below is that rectangle.
  RE_ScissorEnable(true);
  EXPECT_EQ(List().used, 0);
  RE_ScissorEnable(false);
  RE_ScissorSet(1, 2, 3, 4);
  const matrix_t matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
  RE_SetMatrixTransform(matrix);
  RE_ResetMatrixTransform();

  const auto* full = QueuedAs<ScissorSetCommand>(0);
  ASSERT_NE(full, nullptr);
  const std::array<int, 4> rectangle{full->x, full->y, full->w, full->h};
  EXPECT_EQ(rectangle, (std::array<int, 4>{0, 0, 640, 480}));
  EXPECT_EQ(QueuedAs<ScissorSetCommand>(1)->h, 4);
  const auto* transform = QueuedAs<SetMatrixTransformCommand>(2);
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(std::memcmp(transform->matrix, matrix, sizeof(matrix)), 0);
  EXPECT_NE(QueuedAs<ResetMatrixTransformCommand>(3), nullptr);
}

TEST_F(CommandQueueTest, PolygonsAreCopiedIntoTheFrame) {
  polyVert_t verts[4] = {};
  // Numbers the vertices by x, so that a copied vertex can be told from its neighbours.
  for (int i = 0; i < 4; ++i) verts[i].position[0] = float(i);
  const int indexes[6] = {0, 1, 2, 2, 3, 0};
  RE_Add2dPolys(verts, 3, 0);
  RE_Add2dPolysIndexed(verts, 4, indexes, 6, 7, -8, 0);

  BackEndFrameData& frame = *backEndData[0];
  const auto* fan = QueuedAs<Poly2dCommand>(0);
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->verts, frame.polyVerts);
  EXPECT_EQ(fan->numverts, 3);
  const auto* indexed = QueuedAs<Poly2dIndexedCommand>(1);
  ASSERT_NE(indexed, nullptr);
  // The second call's vertices follow the fan's three. Its indexes are stored unchanged and count
  // from this address, so index 3 is the frame's vertex 6.
  EXPECT_EQ(indexed->verts, frame.polyVerts + 3);
  EXPECT_EQ(indexed->verts[3].position[0], 3.0f);
  EXPECT_EQ(indexed->indexes, frame.polyIndexes);
  EXPECT_EQ(std::vector<int>(indexed->indexes, indexed->indexes + 6),
            std::vector<int>(indexes, indexes + 6));
  EXPECT_EQ(indexed->translation[0], 7);
  EXPECT_EQ(indexed->translation[1], -8);
  // 3 + 4 vertices from both calls, but 6 indexes from the second alone, since a fan has none.
  EXPECT_EQ(rendererGlobals.scene.numPolyVerts, 7);
  EXPECT_EQ(rendererGlobals.scene.numPolyIndexes, 6);
}

TEST_F(CommandQueueTest, PolygonsTheBackEndCouldNotDrawAreRefused) {
  // Both arrays are static and therefore zeroed. Every index is 0 and valid for 3 vertices, which
  // leaves the counts as the only reason to refuse the oversized cases.
  static polyVert_t verts[kMaxBatchVertexes + 1];
  static int indexes[kMaxBatchIndexes + 1];
  const int outside[3] = {0, 1, 3};
  const int negative[3] = {0, -1, 2};
  struct Case {
    const char* what;
    int numverts;
    const int* indexes;
    int numindexes;
  };
  // The batch limits themselves are already too many; one less is the largest count taken. Without
  // vertices even index 0 is out of range, because it is not below a count of 0.
  const Case cases[] = {
      {"a negative vertex count", -1, indexes, 0},
      {"a negative index count", 3, indexes, -3},
      {"more vertices than a batch holds", kMaxBatchVertexes, indexes, 3},
      {"more indexes than a batch holds", 3, indexes, kMaxBatchIndexes},
      {"an index past the vertices", 3, outside, 3},
      {"a negative index", 3, negative, 3},
      {"indexes without vertices", 0, indexes, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RE_Add2dPolysIndexed(verts, c.numverts, c.indexes, c.numindexes, 0, 0, 0);
    EXPECT_EQ(List().used, 0);
  }
  // The fan call has no indexes to check but keeps the same bounds on its vertex count.
  RE_Add2dPolys(verts, -5, 0);
  RE_Add2dPolys(verts, kMaxBatchVertexes, 0);
  EXPECT_EQ(List().used, 0);
  EXPECT_EQ(rendererGlobals.scene.numPolyVerts, 0);

  // The most a batch holds is taken.
  RE_Add2dPolys(verts, kMaxBatchVertexes - 1, 0);
  RE_Add2dPolysIndexed(verts, 3, indexes, kMaxBatchIndexes - 1, 0, 0, 0);
  EXPECT_EQ(Queued().size(), 2u);
}

TEST_F(CommandQueueTest, PolygonsBeyondTheFramesRoomAreIgnored) {
  static polyVert_t verts[kMaxBatchVertexes];
  const int maxVerts = r_maxpolyverts->integer;
  // Leaves room for three vertices. A fan of 4 is refused whole and not shortened to 3, while a
  // fan of 3 fills the frame exactly.
  rendererGlobals.scene.numPolyVerts = maxVerts - 3;
  RE_Add2dPolys(verts, 4, 0);
  EXPECT_EQ(List().used, 0);
  RE_Add2dPolys(verts, 3, 0);
  EXPECT_EQ(rendererGlobals.scene.numPolyVerts, maxVerts);

  static int indexes[kMaxBatchIndexes] = {};
  // Frees the vertex room again, so that only the index room can refuse the next calls. Five
  // indexes are left: 6 are refused and 5 fit.
  rendererGlobals.scene.numPolyVerts = 0;
  rendererGlobals.scene.numPolyIndexes = maxVerts - 5;
  RE_Add2dPolysIndexed(verts, 3, indexes, 6, 0, 0, 0);
  // The one command is still the fan from above.
  EXPECT_EQ(Queued().size(), 1u);
  RE_Add2dPolysIndexed(verts, 3, indexes, 5, 0, 0, 0);
  EXPECT_EQ(Queued().size(), 2u);
}

TEST_F(CommandQueueTest, ColourGradingTakesOnlyColourTables) {
  glConfigExt.colorGrading = true;
  auto image = [](uint16_t width, uint16_t height) {
    image_t result{};
    result.width = width;
    result.height = height;
    return result;
  };
  // 64 x 64 and 32 x 128 hold 4096 texels just like 16 x 256, so they show that the sides are
  // tested and not merely the area. 16 x 16 has one fitting side.
  image_t tall = image(16, 256), wide = image(256, 16), square = image(64, 64),
          small = image(16, 16), other = image(32, 128);
  qhandle_t tallShader = AddShader(&tall), wideShader = AddShader(&wide),
            squareShader = AddShader(&square), smallShader = AddShader(&small),
            otherShader = AddShader(&other), noImageShader = AddShader(nullptr);
  // Given a fitting image, so that only the missing stage can be the reason for its refusal.
  qhandle_t noStageShader = AddShader(&tall);
  shader_t* noStage = shaderArrays.byHandle[std::size_t(noStageShader)];
  // AddShader always adds one stage; moving the end back to the start leaves an empty range.
  noStage->stagesEnd = noStage->stages;

  struct Case {
    const char* what;
    int slot;
    qhandle_t shader;
    bool queued;
  };
  const Case cases[] = {
      {"16 x 256", 0, tallShader, true},         {"256 x 16 in the last slot", 3, wideShader, true},
      {"a slot below 0", -1, tallShader, false}, {"a slot past 3", 4, tallShader, false},
      {"the default shader", 0, 0, false},       {"a bad handle", 0, 999, false},
      {"64 x 64", 0, squareShader, false},       {"16 x 16", 0, smallShader, false},
      {"32 x 128", 0, otherShader, false},       {"no image", 0, noImageShader, false},
      {"no stage", 0, noStageShader, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Discards the previous case's command, so that a newly queued one is at index 0.
    List().used = 0;
    RE_SetColorGrading(c.slot, c.shader);
    ASSERT_EQ(List().used != 0, c.queued);
    if (!c.queued) continue;
    const auto* cmd = QueuedAs<SetColorGradingCommand>(0);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->slot, c.slot);
    // The command takes the image of the material's first stage, not the material itself.
    EXPECT_EQ(cmd->image,
              shaderArrays.byHandle[std::size_t(c.shader)]->stages[0].bundles[0].images[0]);
  }
  // The registry holds eight materials here, the default and the seven added, so handle 999 is
  // reported and queues nothing.
  EXPECT_TRUE(capture.Contains("R_GetShaderByHandle: out of range hShader '999'"));

  // The same slot and material were accepted in the first case, so the refusal comes from this
  // switch alone.
  glConfigExt.colorGrading = false;
  List().used = 0;
  RE_SetColorGrading(0, tallShader);
  EXPECT_EQ(List().used, 0);
}

}  // namespace
