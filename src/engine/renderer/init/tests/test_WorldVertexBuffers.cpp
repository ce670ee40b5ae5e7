// Map-writer maps loaded on a started renderer: the world's static buffers read back from the
// driver hold every drawable surface, the records name them, and "listVBOs" lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/VBOMeshSurface.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

// The first three shaders are plain and belong to surfaces that go into the static buffers. The
// portal and autosprite ones mark surfaces that stay out of them.
const char* const kShaders =
    "textures/corvex/wall { {\nmap textures/white\n} }\n"
    "textures/corvex/curve { {\nmap textures/white\n} }\n"
    "textures/corvex/soup { {\nmap textures/white\n} }\n"
    "textures/test/portal { portal\n{\nmap textures/white\n} }\n"
    "textures/test/sprite { deformVertexes autosprite\n{\nmap textures/white\n} }\n";

// A room with portal walls and one 32 by 32 sprite square at x = 64, so the world has surfaces but
// none for the static buffers.
MapWriter::MapDescription PortalsAndSprites() {
  MapWriter::MapDescription map;
  map.rooms = {{{{0, 0, 0}, {128, 128, 128}}, 0, "textures/test/portal"}};
  map.faces = {
      {{{{64, 16, 16}, {64, 48, 16}, {64, 48, 48}, {64, 16, 48}}}, "textures/test/sprite"}};
  return map;
}

// Load starts a renderer with the given map; the tests then compare the world's records in memory
// with the bytes Stored reads back from the driver.
class WorldVertexBuffers : public TestSupport::ShaderRegistryTest {
 protected:
  void Load(const MapWriter::MapDescription& map) {
    StartWith({{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
               {"scripts/world.shader", kShaders},
               {"maps/test.bsp", MapWriter::WriteBsp(map)}});
    // The messages about the buffers are debug output, so the level is raised only while the world
    // loads.
    Cvar_Set("logs.level.default", "debug");
    GetRefAPI()->LoadWorld("maps/test.bsp");
    Cvar_Set("logs.level.default", "notice");
    ASSERT_NE(rendererGlobals.world, nullptr);
    // Uploads must be complete before a test reads the buffers back.
    R_SyncRenderThread();
  }

  // Reads the first size bytes of a buffer and leaves the target unbound. A size beyond the buffer
  // is a GL error, which the test finds through glGetError.
  static std::vector<uint8_t> Stored(GLenum target, GLuint buffer, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, GLsizeiptr(size), bytes.data());
    glBindBuffer(target, 0);
    return bytes;
  }

  TestSupport::CaptureTarget capture;
};

// The buffers are read from the main thread, which owns the context only without r_smp.
INSTANTIATE_TEST_SUITE_P(Threads, WorldVertexBuffers, ::testing::Values(false),
                         TestSupport::ThreadName);

// The fields that grid and triangle records have in common, so that one loop can check both. The
// pointers still belong to the world.
struct Geometry {
  int numVerts;
  const srfVert_t* verts;
  int numTriangles;
  const int32_t (*triangles)[3];
  int32_t firstIndex;
  VBO* vbo;
  IBO* ibo;
};

// The type tag is the first member of a record, so a pointer to it is also one to the record.
// Nothing here checks the tag: the caller must choose Record by it.
template <typename Record>
Geometry Of(const surfaceType_t* data) {
  const auto& r = *reinterpret_cast<const Record*>(data);
  return {r.numVerts, r.verts, r.numTriangles, r.triangles, r.firstIndex, r.vbo, r.ibo};
}

// Copies one attribute of one vertex out of the interleaved bytes. With offset 12 and stride 32,
// vertex 2 would start at byte 12 + 2 * 32 = 76. T and N must match the stored format, since the
// bytes are taken as they are; memcpy makes alignment irrelevant.
template <typename T, std::size_t N>
std::array<T, N> Attribute(const std::vector<uint8_t>& bytes, const vboAttributeLayout_t& layout,
                           uint32_t vertex) {
  std::array<T, N> values;
  std::memcpy(values.data(), bytes.data() + layout.offset + vertex * layout.stride, sizeof values);
  return values;
}

TEST_P(WorldVertexBuffers, HoldEverySurfaceInSortOrderAsItsFourAttributes) {
  Cvar_Set("r_mergeLeafSurfaces", "1");
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.lights = {{{-140, 0, 64}}};
  ASSERT_NO_FATAL_FAILURE(Load(map));
  const world_t& world = *rendererGlobals.world;

  // Returns an iterator to a list of pointers, hence the two stars where the buffer is taken from
  // it.
  const auto found = [](const char* name) {
    return std::ranges::find_if(vboList, [&](VBO* v) { return std::strcmp(v->name, name) == 0; });
  };
  ASSERT_NE(found("staticWorld_VBO"), vboList.end());
  const VBO& vbo = **found("staticWorld_VBO");
  const auto ibos = std::ranges::find_if(
      iboList, [](IBO* i) { return std::strcmp(i->name, "staticWorld_IBO") == 0; });
  ASSERT_NE(ibos, iboList.end());
  const IBO& ibo = **ibos;
  // Equality, not a mask test: a fifth attribute would fail too.
  EXPECT_EQ(vbo.attribBits, ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT | ATTR_COLOR);
  EXPECT_EQ(vbo.attribs[ATTR_INDEX_TEXCOORD].componentType, GLenum(GL_HALF_FLOAT));
  EXPECT_TRUE(vbo.attribs[ATTR_INDEX_COLOR].normalize);
  EXPECT_TRUE(vbo.attribs[ATTR_INDEX_QTANGENT].normalize);
  EXPECT_FALSE(vbo.attribs[ATTR_INDEX_POSITION].normalize);

  const std::vector<uint8_t> vertexBytes = Stored(GL_ARRAY_BUFFER, vbo.buffer, vbo.size);
  const std::vector<uint8_t> indexBytes = Stored(GL_ELEMENT_ARRAY_BUFFER, ibo.buffer, ibo.size);
  // Indexes are 32-bit, so the buffer's size in bytes has to be four times indexCount for the copy
  // below to fit.
  std::vector<uint32_t> indexes(ibo.indexCount);
  std::memcpy(indexes.data(), indexBytes.data(), indexBytes.size());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Every drawable surface's triangles at its firstIndex name vertices that hold its own; the
  // ranges, in order of firstIndex, follow the sort and cover the buffer once.
  struct Range {
    int32_t first;
    int32_t count;
    int shader, lightmap, fog;
  };
  std::vector<Range> ranges;
  int faces = 0, grids = 0, soups = 0;
  for (int s = 0; s < world.numSurfaces; ++s) {
    const bspSurface_t& surface = world.surfaces[s];
    const surfaceType_t kind = *surface.data;
    // Other kinds of surface have no geometry in the static buffers and would be read as the wrong
    // record.
    if (kind != SF_FACE && kind != SF_GRID && kind != SF_TRIANGLES) continue;
    SCOPED_TRACE(s);
    faces += kind == SF_FACE;
    grids += kind == SF_GRID;
    soups += kind == SF_TRIANGLES;
    // Faces and triangle soups share the record type srfTriangles_t; only grids have their own.
    const Geometry g =
        kind == SF_GRID ? Of<srfGrid_t>(surface.data) : Of<srfTriangles_t>(surface.data);
    ASSERT_EQ(g.vbo, &vbo);
    ASSERT_EQ(g.ibo, &ibo);
    // Must hold before the loop below, which reads indexes up to this end.
    ASSERT_LE(uint32_t(g.firstIndex + 3 * g.numTriangles), ibo.indexCount);
    ranges.push_back({g.firstIndex, 3 * g.numTriangles, surface.shader->index, surface.lightmapNum,
                      surface.fogIndex});
    for (int t = 0; t < g.numTriangles; ++t) {
      for (int k = 0; k < 3; ++k) {
        // A stored index counts through the shared vertex buffer, while g.triangles counts through
        // the surface's own vertices. The numbers therefore differ and the vertices are compared
        // by content. With firstIndex 36, corner 1 of triangle 2 is entry 36 + 6 + 1 = 43.
        const uint32_t stored = indexes[std::size_t(g.firstIndex + 3 * t + k)];
        ASSERT_LT(stored, vbo.vertexCount);
        const srfVert_t& want = g.verts[g.triangles[t][k]];
        const auto position =
            Attribute<float, 3>(vertexBytes, vbo.attribs[ATTR_INDEX_POSITION], stored);
        EXPECT_EQ(position, (std::array<float, 3>{want.xyz[0], want.xyz[1], want.xyz[2]}));
        const auto colour =
            Attribute<uint8_t, 4>(vertexBytes, vbo.attribs[ATTR_INDEX_COLOR], stored);
        EXPECT_EQ(colour, (std::array<uint8_t, 4>{want.color[0], want.color[1], want.color[2],
                                                  want.color[3]}));
        const auto qtangent =
            Attribute<int16_t, 4>(vertexBytes, vbo.attribs[ATTR_INDEX_QTANGENT], stored);
        EXPECT_EQ(qtangent, (std::array<int16_t, 4>{want.qtangent[0], want.qtangent[1],
                                                    want.qtangent[2], want.qtangent[3]}));
        const auto st =
            Attribute<uint16_t, 4>(vertexBytes, vbo.attribs[ATTR_INDEX_TEXCOORD], stored);
        // Texture and lightmap coordinates share one attribute of four half floats, so the
        // expected values go through the same conversion first.
        EXPECT_EQ(st, (std::array<uint16_t, 4>{
                          R_HalfFromFloat(want.st[0]), R_HalfFromFloat(want.st[1]),
                          R_HalfFromFloat(want.lightmap[0]), R_HalfFromFloat(want.lightmap[1])}));
      }
    }
  }
  // Without one of each kind in the map the loop above would have passed without testing it.
  EXPECT_GT(faces, 0);
  EXPECT_GT(grids, 0);
  EXPECT_GT(soups, 0);
  std::ranges::sort(ranges, {}, &Range::first);
  // The index at which the next range has to start. A first range of 18 indexes demands that the
  // second begins at 18, so neither a gap nor an overlap gets through.
  int32_t next = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(ranges[i].first, next);
    next += ranges[i].count;
    if (i > 0) {
      const Range& a = ranges[i - 1];
      const Range& b = ranges[i];
      // The tuples compare shader first, then lightmap, then fog. Equal neighbours are allowed, as
      // several surfaces can share all three.
      EXPECT_LE(std::tie(a.shader, a.lightmap, a.fog), std::tie(b.shader, b.lightmap, b.fog));
    }
  }
  // The ranges end where the buffer ends, so it holds no indexes that belong to no surface.
  EXPECT_EQ(uint32_t(next), ibo.indexCount);

  // The six walls of a room share their leaf and their key: one merged draw.
  ASSERT_NE(world.mergedSurfaces, nullptr);
  ASSERT_NE(world.viewMarkSurfaces, nullptr);
  int mergedMarks = 0;
  for (int m = 0; m < world.numMarkSurfaces; ++m) {
    const bspSurface_t* view = world.viewMarkSurfaces[m];
    // An entry that points at the mark's own surface was not merged; any other points at a merged
    // one.
    if (view == &world.surfaces[world.markSurfaces[m]]) continue;
    ++mergedMarks;
    const auto& mesh = *reinterpret_cast<const srfVBOMesh_t*>(view->data);
    EXPECT_EQ(mesh.surfaceType, SF_VBO_MESH);
    EXPECT_EQ(mesh.vbo, &vbo);
    // A merged surface has no geometry of its own: it draws a range of the same index buffer.
    EXPECT_LE(mesh.firstIndex + mesh.numIndexes, ibo.indexCount);
  }
  // Each of the six walls has its own mark, and all of these lead to the merged surface.
  EXPECT_GE(mergedMarks, 6);

  EXPECT_TRUE(capture.Contains("...calculating world VBO ( " + std::to_string(vbo.vertexCount) +
                               " verts " + std::to_string(ibo.indexCount / 3) + " tris )"));
  EXPECT_TRUE(capture.Contains("Processed " + std::to_string(ranges.size()) + " surfaces into "));
  EXPECT_TRUE(capture.Contains("world VBO calculation time = "));
  capture.Clear();
  Cmd::ExecuteCommandLine("listVBOs", false);
  EXPECT_TRUE(capture.Contains("staticWorld_VBO"));
  EXPECT_TRUE(capture.Contains("staticWorld_IBO"));
}

TEST_P(WorldVertexBuffers, WithoutMergingTheViewsDrawTheSurfacesThemselves) {
  Cvar_Set("r_mergeLeafSurfaces", "0");
  ASSERT_NO_FATAL_FAILURE(Load(CmTest::TwoAreaMap()));
  // The loaded world keeps the form it was built in, so the cvar can go back to 1 before the
  // checks.
  Cvar_Set("r_mergeLeafSurfaces", "1");
  const world_t& world = *rendererGlobals.world;
  EXPECT_EQ(world.mergedSurfaces, nullptr);
  ASSERT_NE(world.viewMarkSurfaces, nullptr);
  for (int m = 0; m < world.numMarkSurfaces; ++m) {
    // The view list still exists without merging, but each entry is the surface its mark names.
    EXPECT_EQ(world.viewMarkSurfaces[m], &world.surfaces[world.markSurfaces[m]]);
  }
  EXPECT_FALSE(capture.Contains("Processed "));
}

TEST_P(WorldVertexBuffers, AWorldOfPortalsAndSpritesOnlyHasNoBuffersAndNoPortals) {
  ASSERT_NO_FATAL_FAILURE(Load(PortalsAndSprites()));
  const world_t& world = *rendererGlobals.world;
  // The walls have a portal shader, yet with no static buffers the world gets no portal list, and
  // each surface keeps portalNum -1.
  EXPECT_EQ(world.numPortals, 0);
  EXPECT_EQ(world.portals, nullptr);
  EXPECT_EQ(world.viewMarkSurfaces, nullptr);
  int portals = 0;
  for (int s = 0; s < world.numSurfaces; ++s) {
    const bspSurface_t& surface = world.surfaces[s];
    EXPECT_EQ(surface.portalNum, -1);
    if (*surface.data == SF_FACE) {
      EXPECT_EQ(reinterpret_cast<const srfTriangles_t*>(surface.data)->vbo, nullptr);
    }
    // Counted by the shader's sort, independent of the world's portal list.
    portals += surface.shader->sort == float(sortClass_t::PORTAL);
  }
  // Shows that the portal shader was really in use; otherwise the empty list above would prove
  // nothing.
  EXPECT_GE(portals, 6);
  // The lists cover all buffers of the renderer, so other names may appear, just not those of the
  // static world.
  for (const VBO* vbo : vboList) EXPECT_STRNE(vbo->name, "staticWorld_VBO");
  for (const IBO* ibo : iboList) EXPECT_STRNE(ibo->name, "staticWorld_IBO");
  EXPECT_FALSE(capture.Contains("calculating world VBO"));
}

}  // namespace
