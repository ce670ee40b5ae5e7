// MD3 levels loaded on a started renderer: their static buffers read back from the driver, the
// records they fill, "listVBOs" and the surfaces too large for a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BufferReadback.h"
#include "DescriptionText.h"
#include "ModelDescription.h"
#include "engine/core/Command.h"
#include "engine/core/System.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/mdv/Md3File.h"
#include "engine/renderer/models/mdv/Md3Vertexes.h"
#include "engine/renderer/models/mdv/tests/Md3Fixtures.h"
#include "engine/renderer/models/registry/Md3Loader.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

// Vertex 1 of the head sits where the file's shorts are (64, -128, 32767).
const char* const kTwoFrames = R"(
frames 2
tag tag_head
place 0 0 16
place 0 0 24
surface H_Head_1 models/head
vert 0 0        0 0 0                 0 0 8
vert 0.5 0.25   1 -2 511.984375       16 0 8
vert 0 1        0 16 0                0 16 8
tri 0 2 1
surface flag models/flag
vert 0 0    0 0 0      0 0 0
vert 1 0    1 0 0      1 0 0
vert 0 1    0 1 0      0 1 0
tri 0 1 2
)";

// A view without a copy: the string must outlive it. A temporary passed to Load lasts until that
// call returns, which is enough there.
std::span<const uint8_t> Span(const std::string& file) {
  return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
}

using Md3Fixtures::Grid;

using TestSupport::AttributeAt;
using TestSupport::StoredBytes;

// Compares where and how an attribute is stored, so that two attributes can be shown to read the
// same bytes.
bool SameLayout(const vboAttributeLayout_t& a, const vboAttributeLayout_t& b) {
  return a.numComponents == b.numComponents && a.componentType == b.componentType &&
         a.normalize == b.normalize && a.stride == b.stride && a.offset == b.offset &&
         a.frameOffset == b.frameOffset;
}

class Md3Buffers : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
  }

  // Each call takes a new model record, so a second Load in a test does not overwrite the first
  // one's levels.
  bool Load(const std::string& file, int lod = 0) {
    model_ = R_AllocModel();
    return R_LoadMD3(model_, lod, Span(file), "models/test.md3");
  }

  model_t* model_ = nullptr;
};

TEST_F(Md3Buffers, EveryFrameIsStoredAsTheVertexAnimationReadsIt) {
  const std::string file = ModelWriter::WriteMd3(ModelWriter::ParseDescription(kTwoFrames));
  // The file is read a second time on its own, to have the expected size and tangent data at hand
  // beside the loaded level.
  md3Level_t level{};
  ASSERT_EQ(R_ReadMD3(Span(file), "models/test.md3", level), md3Read_t::OK);
  ASSERT_TRUE(Load(file, 1));
  EXPECT_EQ(model_->type, MODEL_MDV);
  EXPECT_EQ(model_->dataSize, level.ofsEnd);
  // Loaded as level 1, so slot 0 must stay empty.
  EXPECT_EQ(model_->mdv[0], nullptr);
  const mdvModel_t* mdv = model_->mdv[1];
  ASSERT_NE(mdv, nullptr);
  ASSERT_EQ(mdv->numVBOSurfaces, 2);
  ASSERT_EQ(mdv->numSurfaces, 2);
  EXPECT_STREQ(mdv->tagNames[0], "tag_head");
  // Tags lie frame after frame. With one tag per frame, index 1 is tag_head in frame 1, placed at
  // height 24.
  EXPECT_FLOAT_EQ(mdv->tags[1].origin[2], 24);

  const srfVBOMDVMesh_t* head = mdv->vboSurfaces[0];
  EXPECT_EQ(head->surfaceType, kSurfaceVBOMDVMesh);
  EXPECT_EQ(head->mdvSurface, &mdv->surfaces[0]);
  EXPECT_EQ(head->mdvSurface->surfaceType, kSurfaceMDV);
  EXPECT_EQ(head->numIndexes, 3u);
  EXPECT_EQ(head->numVerts, 3u);
  VBO* vbo = head->vbo;
  // H_Head_1 in the description has become h_head: lower-cased, and without its _1 ending.
  EXPECT_STREQ(vbo->name, "MD3 surface VBO models/test.md3 'h_head'");
  EXPECT_STREQ(head->ibo->name, "MD3 surface IBO models/test.md3 'h_head'");
  EXPECT_EQ(vbo->frameCount, 2u);
  EXPECT_EQ(vbo->attribBits, ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT | ATTR_COLOR |
                                 ATTR_POSITION2 | ATTR_QTANGENT2);
  const vboAttributeLayout_t* attribs = vbo->attribs;
  // The second position and tangent frame are described exactly like the first, so both reach the
  // same stored frames.
  EXPECT_TRUE(SameLayout(attribs[ATTR_INDEX_POSITION2], attribs[ATTR_INDEX_POSITION]));
  EXPECT_TRUE(SameLayout(attribs[ATTR_INDEX_QTANGENT2], attribs[ATTR_INDEX_QTANGENT]));
  EXPECT_EQ(attribs[ATTR_INDEX_POSITION].componentType, GLenum(GL_SHORT));
  EXPECT_TRUE(attribs[ATTR_INDEX_POSITION].normalize);
  // All 3 vertices of frame 0 come before those of frame 1, so the next frame lies three strides
  // on.
  EXPECT_EQ(attribs[ATTR_INDEX_POSITION].frameOffset,
            GLsizei(3 * attribs[ATTR_INDEX_POSITION].stride));
  ASSERT_EQ(attribs[ATTR_INDEX_TEXCOORD].componentType, GLenum(GL_HALF_FLOAT));

  const std::vector<uint8_t> bytes = StoredBytes(vbo);
  // Model units / 512 as normalised shorts: 1 -> 64, 511.984375 -> 32766; frame 1 moved to x 16.
  using Short3 = std::array<int16_t, 3>;
  // The largest value comes back one lower than the file's 32767, because the scale differs:
  // 511.984375 / 512 * 32767 is 32766. Rounding is to the nearest, as 1 / 512 * 32767 = 63.998
  // gives 64.
  EXPECT_EQ((AttributeAt<int16_t, 3>(bytes, attribs[ATTR_INDEX_POSITION], 1, 0)),
            (Short3{64, -128, 32766}));
  EXPECT_EQ((AttributeAt<int16_t, 3>(bytes, attribs[ATTR_INDEX_POSITION], 1, 1)),
            (Short3{1024, 0, 512}));
  EXPECT_EQ((AttributeAt<int16_t, 3>(bytes, attribs[ATTR_INDEX_POSITION], 2, 1)),
            (Short3{0, 1024, 512}));
  using Half2 = std::array<uint16_t, 2>;
  // As half floats 0.5 is 0x3800, 0.25 is 0x3400 and 1 is 0x3c00, so the coordinates are stored as
  // the description gives them.
  EXPECT_EQ((AttributeAt<uint16_t, 2>(bytes, attribs[ATTR_INDEX_TEXCOORD], 1, 0)),
            (Half2{0x3800, 0x3400}));
  EXPECT_EQ((AttributeAt<uint16_t, 2>(bytes, attribs[ATTR_INDEX_TEXCOORD], 2, 0)),
            (Half2{0, 0x3c00}));
  EXPECT_EQ((AttributeAt<uint8_t, 4>(bytes, attribs[ATTR_INDEX_COLOR], 2, 0)),
            (std::array<uint8_t, 4>{0, 0, 0, 0}));

  // The expected tangent frames come from the renderer's own conversion, so this part checks where
  // they are stored and not how they are computed.
  md3VertexData_t data;
  R_MD3VertexData(level.surfaces[0], 2, data);
  for (uint32_t frame = 0; frame < 2; frame++)
    for (uint32_t v = 0; v < 3; v++) {
      std::array<int16_t, 4> want;
      // Four shorts per vertex, frame after frame: vertex 2 of frame 1 starts at 4 * (3 + 2) = 20.
      std::copy_n(&data.qtangents[4 * (3 * frame + v)], 4, want.begin());
      EXPECT_EQ((AttributeAt<int16_t, 4>(bytes, attribs[ATTR_INDEX_QTANGENT], v, frame)), want)
          << frame << " " << v;
    }
  // The frames' tangent frames differ: the head is lifted, not only moved, in frame 1.
  EXPECT_NE((AttributeAt<int16_t, 4>(bytes, attribs[ATTR_INDEX_QTANGENT], 1, 0)),
            (AttributeAt<int16_t, 4>(bytes, attribs[ATTR_INDEX_QTANGENT], 1, 1)));

  std::vector<glIndex_t> indexes(3);
  R_BindIBO(head->ibo);
  // 12 bytes are the three 4-byte indexes of the head's one triangle, expected in the order the
  // description lists them.
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 12, indexes.data());
  R_BindNullIBO();
  EXPECT_EQ(indexes, (std::vector<glIndex_t>{0, 2, 1}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Cleared so that the names can only come from the listing. Two buffers of each kind belong to
  // this level; the other three VBOs and two IBOs come with the started renderer.
  capture.Clear();
  Cmd::ExecuteCommandLine("listVBOs", false);
  for (const char* name :
       {"KB MD3 surface VBO models/test.md3 'h_head'", "KB MD3 surface VBO models/test.md3 'flag'",
        "KB MD3 surface IBO models/test.md3 'h_head'", "KB MD3 surface IBO models/test.md3 'flag'",
        " 5 total VBOs", " 4 total IBOs"})
    EXPECT_TRUE(capture.Contains(name)) << name;
}

TEST_F(Md3Buffers, TheLargestSurfaceLoadsAndOneVertexOrTriangleMoreDropsTheGame) {
  // Exactly at both limits: 10000 vertices, and 20000 triangles that make 60000 indexes.
  ASSERT_TRUE(Load(ModelWriter::WriteMd3(Grid(10000, 20000))));
  EXPECT_EQ(model_->mdv[0]->vboSurfaces[0]->vbo->vertexCount, 10000u);
  EXPECT_EQ(model_->mdv[0]->vboSurfaces[0]->ibo->indexCount, 60000u);
  // Each pair passes one limit by one and stays far below the other, so each limit is tested
  // alone.
  for (const auto& [verts, triangles] : {std::pair{10001, 3}, std::pair{3, 20001}}) {
    const std::size_t buffers = vboList.size();
    EXPECT_THROW(Load(ModelWriter::WriteMd3(Grid(verts, triangles))), Sys::DropErr);
    // A burst of drops is fatal, so the expected one is forgotten before the next round.
    Sys::ForgetDrops();
    // The size is refused before a vertex buffer is made, so the list has not grown.
    EXPECT_EQ(vboList.size(), buffers);
  }
}

TEST_F(Md3Buffers, RefusedFilesMakeNoLevel) {
  ModelWriter::ModelDescription model = ModelWriter::ParseDescription(kTwoFrames);
  // A wrong version in the file's header is refused before the model record is touched, hence
  // MODEL_BAD and a size of 0 below.
  model.overrides.push_back({-1, "version", 14});
  ASSERT_FALSE(Load(ModelWriter::WriteMd3(model)));
  EXPECT_EQ(model_->type, MODEL_BAD);
  EXPECT_EQ(model_->dataSize, 0);

  // Replaces the version override: the header is valid again, but the first surface claims 1 frame
  // where the model has 2. Type and size are already recorded when this is found, yet neither a
  // level nor a buffer may be left behind.
  model.overrides = {{0, "numFrames", 1}};
  const std::size_t buffers = vboList.size();
  ASSERT_FALSE(Load(ModelWriter::WriteMd3(model)));
  EXPECT_EQ(model_->type, MODEL_MDV);
  EXPECT_GT(model_->dataSize, 0);
  EXPECT_EQ(model_->mdv[0], nullptr);
  EXPECT_EQ(vboList.size(), buffers);
  EXPECT_TRUE(capture.Contains("has a surface whose frames differ from the model's"));
}

}  // namespace
