/*
 * Checks the map writer from description text to finished BSP: parsing, refusals, the bytes of
 * single lumps, the loaded collision model and the command line tool. Most tests build a map in
 * memory, from a description or from TwoAreaMap, and read fields back by byte offset; small
 * helpers placed between the tests add floats, shader names and surface fields to that. Tests that
 * load a map fill the shared cm and clear it with CM_ClearMap once they have read it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/bsp/MapError.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "tests/ToolRuns.h"

namespace {

using namespace CmTest;

// Opened as binary so that the bytes of a BSP arrive unchanged. A file that cannot be opened gives
// an empty string, which the caller then sees as wrong content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the parser and the writer, so a refusal from either is caught. An empty result means the
// text was accepted; an exception of another type escapes and fails the test.
std::string DescriptionError(const std::string& text) {
  try {
    MapWriter::WriteBsp(MapWriter::ParseDescription(text));
  } catch (const MapWriter::DescriptionError& error) {
    return error.what();
  }
  return "";
}

const std::string kExample =
    std::string(CORVEX_SOURCE_DIR) + "/tools/mapwriter/examples/two_rooms.map";

TEST(MapWriter, ParsesTheExample) {
  const MapWriter::MapDescription map = MapWriter::ParseDescription(ReadFile(kExample));
  EXPECT_EQ(map.version, 46);
  // ASSERT where the lines after it index the vector: it ends the test instead of reading past the
  // end. The count is 3u because size() is unsigned.
  ASSERT_EQ(map.rooms.size(), 3u);
  EXPECT_EQ(map.rooms[2].area, 1);
  EXPECT_FLOAT_EQ(map.rooms[0].box.mins[0], -272);
  ASSERT_EQ(map.doors.size(), 1u);
  ASSERT_EQ(map.patches.size(), 1u);
  EXPECT_EQ(map.patches[0].points.size(), 9u);
  ASSERT_EQ(map.soups.size(), 1u);
  // Six corners make two triangles. The indexes run straight on, so no corner is shared between
  // the two.
  EXPECT_EQ(map.soups[0].indexes, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(map.worldspawn.size(), 2u);
  EXPECT_EQ(map.worldspawn[1].second, "Two rooms and a door");
  EXPECT_TRUE(map.visibility);
}

TEST(MapWriter, RefusesBrokenDescriptions) {
  const std::string room = "room 0 0 0 64 64 64\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // The whole message is compared, with its line number where it has one. The boxes are chosen
  // against the room from 0 to 64: the second room reaches back to 32, the door at 64 to 80 has a
  // room on one side only, and the solid from 32 to 96 sticks out of the room. A new check in the
  // parser or writer that runs earlier can change which message a case gets.
  const Case cases[] = {
      {room + "rom 1 2 3\n", "line 2: unknown statement 'rom'"},
      {"room 0 0 0 64 64 x\n", "line 1: 'x' is not a number"},
      {"room 0 0 0 64 64\n", "line 1: the statement ends too soon"},
      {room + "room 0 0 0 64 64 64 zone 1\n", "line 2: expected 'area'"},
      {room + "soup 0 0 0 1 1 1\n", "line 2: a soup needs three points per triangle"},
      {room + "novis extra\n", "line 2: unexpected 'extra'"},
      {"", "a map needs at least one room"},
      {room + "room 32 32 32 96 96 96\n", "rooms and doors must not overlap"},
      {room + "door 64 0 0 80 16 16\n", "a door must touch exactly two rooms"},
      {room + "room 0 0 0 64 0 64\n", "a room has no volume"},
      {room + "room 64 0 0 128 64 64 area 256\n", "room areas are 0 to 255"},
      {room + "version 45\n", "version must be 46 or 47"},
      {room + "fog 0 0 0 8 8 8 side 6\n", "a fog's visible side is -1 to 5"},
      {room + "light 0 0 0 0 1 1 1\n", "a light needs a radius"},
      {room + "gridpoint 1 2 3 4 5 6 7 256\n", "line 2: expected a byte, 0 to 255"},
      {room + "solid 8 8 0 16 16 0\n", "a solid has no volume"},
      {room + "solid 32 32 32 96 40 40\n", "a solid must lie inside one room"},
      {room + "solid 8 8 0 16 16 8\nsolid 12 12 0 20 20 8\n", "solids must not overlap"},
      {room + "entity light_dynamic radius\n", "line 2: the statement ends too soon"},
      {room + "entity light_dynamic flags 1.5\n", "line 2: expected a whole number"},
      {room + "entity light_dynamic key target\n", "line 2: the statement ends too soon"},
      {room + "entity light_dynamic colour 1 1 1 origin 0 0 0\n", "line 2: unexpected 'origin'"},
      {room + "entity light_dynamic key tar\"get t1\n", "an entity key holds a quote"},
      {room + "lightmaps png\n", "line 2: lightmaps are 'internal', 'tga' or 'rgbe'"},
      {room + "face 0 0 0 1 0 0 1 1 0\n", "line 2: the statement ends too soon"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the text streamed behind it tells
    // which case failed.
    EXPECT_EQ(DescriptionError(c.text), c.error) << c.text;
  }
  // Changed in the struct rather than in text. A patch is made of quadratic pieces that share
  // their border points, so its width must be odd; 2 has to be refused.
  MapWriter::MapDescription even = TwoAreaMap();
  even.patches[0].width = 2;
  EXPECT_THROW(MapWriter::WriteBsp(even), MapWriter::DescriptionError);
}

TEST(MapWriter, WritesTheLumpsTheRendererReads) {
  MapWriter::MapDescription map = TwoAreaMap();
  map.fogs = {{{{-272, -128, 0}, {-16, 128, 32}}}};
  const std::string bsp = BspBytes(map);
  EXPECT_EQ(bsp.compare(0, 4, "IBSP"), 0);

  // Light grid over the world model's bounds (-288..528, -144..144, -16..144) in cells of
  // 64 x 64 x 128: 13 x 5 x 2 points.
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_LIGHTGRID), 13 * 5 * 2 * Bsp::kLightGridPointSize);
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_LIGHTMAPS), 2 * Bsp::kLightmapSize);

  ASSERT_EQ(LumpLength(bsp, Bsp::LUMP_FOGS), Bsp::kFogSize);
  // A fog record holds a 64-byte shader name, then the brush number at 64 and the visible side at
  // 68. A fog with a box needs a brush that exists, hence the range check against the brush lump.
  const int fogBrush = GetInt(bsp, LumpOffset(bsp, Bsp::LUMP_FOGS) + 64);
  ASSERT_GE(fogBrush, 0);
  ASSERT_LT(fogBrush, LumpLength(bsp, Bsp::LUMP_BRUSHES) / Bsp::kBrushSize);
  EXPECT_EQ(GetInt(bsp, LumpOffset(bsp, Bsp::LUMP_FOGS) + 68), -1);

  // Every surface's vertices and indexes lie inside their lumps.
  const int verts = LumpLength(bsp, Bsp::LUMP_DRAWVERTS) / Bsp::kDrawVertSize;
  const int indexes = LumpLength(bsp, Bsp::LUMP_DRAWINDEXES) / Bsp::kDrawIndexSize;
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  int planar = 0;
  for (int s = 0; s < surfaces; s++) {
    // Captures s by reference and is made anew for each surface, so the checks below name just the
    // byte offset in the record.
    auto field = [&](int offset) {
      return GetInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, s, offset));
    };
    const int firstVert = field(Bsp::kSurfaceFirstVert);
    const int numVerts = field(Bsp::kSurfaceNumVerts);
    EXPECT_LE(firstVert + numVerts, verts);
    EXPECT_LE(field(Bsp::kSurfaceFirstIndex) + field(Bsp::kSurfaceNumIndexes), indexes);
    for (int i = 0; i < field(Bsp::kSurfaceNumIndexes); i++) {
      // Draw indexes count from the surface's own first vertex, not from the start of the vertex
      // lump. That is why the value is compared with numVerts and not with verts.
      const int index = GetInt(
          bsp, LumpOffset(bsp, Bsp::LUMP_DRAWINDEXES) + 4 * (field(Bsp::kSurfaceFirstIndex) + i));
      EXPECT_LT(index, numVerts);
    }
    // The comparison adds 1 for a planar surface and 0 for the others, which leaves patches and
    // soups out of the count.
    planar += field(Bsp::kSurfaceType) == Bsp::MST_PLANAR;
  }
  EXPECT_EQ(planar, 6 * 4);  // three rooms and the door

  EXPECT_EQ(Refusal(bsp), "");
}

TEST(MapWriter, AGlobalFogHasNoBrushAndFogsNoSurface) {
  const std::string plain = BspBytes(TwoAreaMap());
  MapWriter::MapDescription map = TwoAreaMap();
  // Only the parsed fog is taken over; the room in this text is dropped. at(0) throws if the
  // parser produced no fog, so the test cannot go on with a missing one.
  map.fogs.push_back(MapWriter::ParseDescription(
                         "room -256 -128 0 0 128 128\nfog global shader textures/test/haze\n")
                         .fogs.at(0));
  const std::string bsp = BspBytes(map);
  ASSERT_EQ(LumpLength(bsp, Bsp::LUMP_FOGS), Bsp::kFogSize);
  const int fogs = LumpOffset(bsp, Bsp::LUMP_FOGS);
  EXPECT_EQ(bsp.compare(std::size_t(fogs), 18, "textures/test/haze"), 0);
  // The comparison above covers just the 18 characters of the name. The zero byte after them shows
  // that the name ends there and is not the start of a longer one.
  EXPECT_EQ(bsp[std::size_t(fogs) + 18], '\0');
  EXPECT_EQ(GetInt(bsp, fogs + 64), -1);
  // Equal brush lumps show that the fog added no brush, in keeping with the brush number of -1.
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_BRUSHES), LumpLength(plain, Bsp::LUMP_BRUSHES));
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  for (int s = 0; s < surfaces; s++) {
    EXPECT_EQ(GetInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, s,
                                      Bsp::kSurfaceFogNum)),
              -1);
  }
  EXPECT_EQ(Refusal(bsp), "");
}

float GetFloat(const std::string& bytes, std::size_t offset) {
  const std::int32_t bits = GetInt(bytes, offset);
  float value;
  // The four bytes are the bit pattern of a float, so they are copied and not converted:
  // 0x3f800000 has to become 1.0, not 1065353216.
  std::memcpy(&value, &bits, 4);
  return value;
}

// The name of shader `index` of the map.
std::string ShaderName(const std::string& bsp, int index) {
  // The name stands at the start of the shader record and is read up to its first zero byte, so
  // the padding behind it does not get into the string.
  return std::string(bsp.c_str() + LumpOffset(bsp, Bsp::LUMP_SHADERS) + index * Bsp::kShaderSize);
}

// An integer field of surface `s`.
int SurfaceField(const std::string& bsp, int s, int offset) {
  // The offset is in bytes from the start of the surface record, one of the kSurface constants or
  // such a constant plus a multiple of 4.
  return GetInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, s, offset));
}

// An open sky: the room's top face takes the ceiling's shader, its other faces the walls'.
TEST(MapWriter, ARoomsCeilingTakesItsOwnShader) {
  const std::string bsp = BspBytes(MapWriter::ParseDescription(
      "room 0 0 0 64 64 64 shader textures/test/wall ceiling textures/test/sky\n"));
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  ASSERT_EQ(surfaces, 6);
  int ceilings = 0;
  for (int s = 0; s < surfaces; s++) {
    // A face is the ceiling when all its vertices lie at z 64. A wall has vertices at z 0 as well,
    // and the first of those clears the flag for good.
    bool top = true;
    for (int v = 0; v < SurfaceField(bsp, s, Bsp::kSurfaceNumVerts); v++) {
      const int vertex = LumpOffset(bsp, Bsp::LUMP_DRAWVERTS) +
                         (SurfaceField(bsp, s, Bsp::kSurfaceFirstVert) + v) * Bsp::kDrawVertSize;
      // The position opens the vertex record as three floats, so z is 8 bytes in. Comparing
      // exactly is fine because 64 has an exact float form.
      top &= GetFloat(bsp, std::size_t(vertex) + 8) == 64;
    }
    const std::string shader = ShaderName(bsp, SurfaceField(bsp, s, Bsp::kSurfaceShaderNum));
    EXPECT_EQ(shader, top ? "textures/test/sky" : "textures/test/wall") << s;
    ceilings += top;
  }
  // Without this count the loop would also pass if no face were found at the top and the whole
  // room had the wall shader.
  EXPECT_EQ(ceilings, 1);
  EXPECT_EQ(DescriptionError("room 0 0 0 64 64 64 ceiling\n"),
            "line 1: the statement ends too soon");
}

// The unsigned char matters: a signed one would extend bytes from 0x80 upwards with ones and
// change the hash. The multiplication wraps modulo 2^64, which is defined for unsigned types. The
// hashes recorded in the test below hold for just these two constants, so neither may change on
// its own.
std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The collision model's and the server's tests rely on these maps staying as they are (since
// faces are wound clockwise, as the renderer culls them).
TEST(MapWriter, DescriptionsWithoutTheNewStatementsKeepTheirBytes) {
  MapWriter::MapDescription fogged = TwoAreaMap();
  // Version 47 with a fog, so that the other accepted version is pinned as well.
  fogged.version = 47;
  fogged.fogs = {{{{16, -96, 0}, {128, 96, 64}}}};
  // Size and hash are both kept: a wrong size shows at once that something was added or lost,
  // while the hash catches a change that keeps the length. An intended change to the written bytes
  // needs new numbers here, and a look at the tests that load these maps.
  const struct {
    std::string bsp;
    std::size_t size;
    std::uint64_t hash;
  } cases[] = {
      {BspBytes(TwoAreaMap()), 112396, 0xb6cf8c07b8919d55ull},
      {BspBytes(fogged), 112692, 0x48c90e3ef5e62301ull},
      {MapWriter::WriteBsp(MapWriter::ParseDescription(ReadFile(kExample))), 112540,
       0x9e10af1745551b31ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bsp.size(), c.size);
    EXPECT_EQ(Fnv1a(c.bsp), c.hash);
  }
}

// Used by three tests, so a change to a number here shifts what they expect. The second room names
// no shader on purpose of the default check, the light's radius of 200 leaves part of the map
// unlit, and the window lies within the fog box while the soup lies beyond it.
const char kLitMap[] = R"(
room  -272 -128 0  -16 128 128   shader textures/demo/floor
door   -16  -32 0    0  32  96   shader textures/demo/door
room     0 -128 0  256 128 128   area 1
fog   16 -96 0  128 96 64  shader textures/demo/mist  side 5
face  32 0 8  64 0 8  64 0 40  32 0 40  shader textures/demo/window
flare 48 16 24  normal 0 -1 0  colour 1 0.5 0.25  shader textures/demo/flame
soup  160 -64 0  192 -64 0  192 -32 16  shader textures/demo/ramp
light -128 0 64  200  1 0.5 0.25
ambient 0.125 0.125 0.125
)";

TEST(MapWriter, ParsesTheNewStatements) {
  // The two extra statements are added for this test alone, since they would replace the computed
  // grid and move the lightmaps out of the BSP in the others.
  const MapWriter::MapDescription map = MapWriter::ParseDescription(
      std::string(kLitMap) + "gridpoint 1 2 3 4 5 6 7 8\nlightmaps rgbe deluxe\n");
  EXPECT_EQ(map.rooms[0].shader, "textures/demo/floor");
  EXPECT_EQ(map.rooms[1].area, 1);
  EXPECT_EQ(map.doors[0].shader, "textures/demo/door");
  EXPECT_EQ(map.fogs[0].visibleSide, 5);
  // Corners and coordinates count from 0, so this is the height of the third corner, 64 0 40.
  EXPECT_EQ(map.faces[0].corners[2][2], 40);
  EXPECT_EQ(map.flares[0].normal[1], -1);
  // Fractions such as 0.25 and 0.125 have an exact binary form, so plain equality works on them.
  EXPECT_EQ(map.flares[0].colour[2], 0.25f);
  EXPECT_EQ(map.soups[0].shader, "textures/demo/ramp");
  EXPECT_EQ(map.soups[0].vertices.size(), 3u);
  ASSERT_EQ(map.lights.size(), 1u);
  EXPECT_EQ(map.lights[0].radius, 200);
  EXPECT_EQ(map.ambient.value()[0], 0.125f);
  EXPECT_EQ(map.gridPoints, (std::vector<MapWriter::GridPoint>{{1, 2, 3, 4, 5, 6, 7, 8}}));
  EXPECT_EQ(map.lightmapFiles, MapWriter::LightmapFiles::Rgbe);
  EXPECT_TRUE(map.deluxeMaps);
}

// The index of the first surface of that type, or -1.
int FindSurface(const std::string& bsp, int type) {
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  for (int s = 0; s < surfaces; s++) {
    if (SurfaceField(bsp, s, Bsp::kSurfaceType) == type) return s;
  }
  return -1;
}

TEST(MapWriter, LitMapsGetShadersFogsFlaresLightmapsColoursAndAGrid) {
  const std::string bsp = BspBytes(MapWriter::ParseDescription(kLitMap));
  EXPECT_EQ(Refusal(bsp), "");
  EXPECT_EQ(ShaderName(bsp, SurfaceField(bsp, 0, Bsp::kSurfaceShaderNum)), "textures/demo/floor");
  // Surfaces 0 to 5 are the faces of the first room, so 6 is the first face of the second, which
  // names no shader and gets the default.
  EXPECT_EQ(ShaderName(bsp, SurfaceField(bsp, 6, Bsp::kSurfaceShaderNum)), "textures/corvex/wall");
  EXPECT_EQ(std::string(bsp.c_str() + LumpOffset(bsp, Bsp::LUMP_FOGS)), "textures/demo/mist");
  EXPECT_EQ(GetInt(bsp, LumpOffset(bsp, Bsp::LUMP_FOGS) + 68), 5);

  // The window lies inside the fog box; the ramp reaches out of it.
  const int soup = FindSurface(bsp, Bsp::MST_TRIANGLE_SOUP);
  // Leans on the order in which surfaces are written: the soup, then the free face, then the
  // flare. Another soup or face in the description would break this step and the flare check
  // below.
  const int window = soup + 1;
  EXPECT_EQ(ShaderName(bsp, SurfaceField(bsp, window, Bsp::kSurfaceShaderNum)),
            "textures/demo/window");
  // The fog box spans x 16 to 128 and z 0 to 64. The window, at x 32 to 64 and z 8 to 40, gets fog
  // 0; the soup starts at x 160 and gets none.
  EXPECT_EQ(SurfaceField(bsp, window, Bsp::kSurfaceFogNum), 0);
  EXPECT_EQ(SurfaceField(bsp, soup, Bsp::kSurfaceFogNum), -1);
  const int flare = FindSurface(bsp, Bsp::MST_FLARE);
  ASSERT_EQ(flare, window + 1);
  // A flare has no lightmap, and its record uses those fields for other things: the origin holds
  // its position, here x 48, and the first vector its colour, whose second float is the green 0.5.
  EXPECT_EQ(GetFloat(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, flare,
                                      Bsp::kSurfaceLightmapOrigin)),
            48);
  EXPECT_EQ(GetFloat(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, flare,
                                      Bsp::kSurfaceLightmapVecs + 4)),
            0.5f);

  // Every face has a rectangle of its own on a page; the pages are in the lump.
  const int pages = LumpLength(bsp, Bsp::LUMP_LIGHTMAPS) / Bsp::kLightmapSize;
  EXPECT_GE(pages, 1);
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_LIGHTMAPS) % Bsp::kLightmapSize, 0);
  for (int s : {0, 1, window}) {
    EXPECT_LT(SurfaceField(bsp, s, Bsp::kSurfaceLightmapNum), pages);
    EXPECT_GE(SurfaceField(bsp, s, Bsp::kSurfaceLightmapX), 0);
    // The rectangle is stored as x, y, width and height, four bytes each, so the width is 8 past
    // x. Start plus width may equal the side of the page but not pass it.
    EXPECT_LE(SurfaceField(bsp, s, Bsp::kSurfaceLightmapX) +
                  SurfaceField(bsp, s, Bsp::kSurfaceLightmapX + 8),
              Bsp::kLightmapSide);
  }
  // Folds x and y into one number. As x stays below 1000, two results differ exactly when the
  // corners do.
  EXPECT_NE(SurfaceField(bsp, 0, Bsp::kSurfaceLightmapX) +
                1000 * SurfaceField(bsp, 0, Bsp::kSurfaceLightmapX + 4),
            SurfaceField(bsp, 1, Bsp::kSurfaceLightmapX) +
                1000 * SurfaceField(bsp, 1, Bsp::kSurfaceLightmapX + 4));

  // Vertex colours: the ambient everywhere, more near the light on the floor of the first room.
  const auto colour = [&](int vertex, int channel) {
    // A plain char may be signed, and then 255 would come back as -1; the cast keeps the range 0
    // to 255.
    return std::uint8_t(
        bsp[LumpOffset(bsp, Bsp::LUMP_DRAWVERTS) + std::size_t(vertex) * Bsp::kDrawVertSize +
            Bsp::kDrawVertColor + channel]);
  };
  const int numVerts = LumpLength(bsp, Bsp::LUMP_DRAWVERTS) / Bsp::kDrawVertSize;
  int brighter = 0;
  for (int v = 0; v < numVerts; v++) {
    // The ambient of 0.125 is stored as 32, and light can only add to it. The limit of 40 below
    // leaves a margin, so a vertex counts as brighter only when the light really reaches it.
    EXPECT_GE(colour(v, 0), 32) << v;
    EXPECT_EQ(colour(v, 3), 255);
    brighter += colour(v, 0) > 40;
  }
  EXPECT_GT(brighter, 0);

  // The light entity and a grid pointing towards the light near it.
  const std::string entities =
      bsp.substr(LumpOffset(bsp, Bsp::LUMP_ENTITIES), LumpLength(bsp, Bsp::LUMP_ENTITIES));
  EXPECT_NE(entities.find("\"classname\" \"light\"\n\"origin\" \"-128 0 64\"\n\"light\" \"200\""),
            std::string::npos)
      << entities;
  const std::size_t grid = LumpOffset(bsp, Bsp::LUMP_LIGHTGRID);
  const int points = LumpLength(bsp, Bsp::LUMP_LIGHTGRID) / Bsp::kLightGridPointSize;
  int directed = 0;
  for (int p = 0; p < points; p++) {
    const std::size_t at = grid + std::size_t(p) * Bsp::kLightGridPointSize;
    // Byte 0 of a grid point is the ambient red and byte 3 the directed red. The ambient must be
    // the same at each point, whereas the light need only reach some, so the directed part is just
    // counted.
    EXPECT_EQ(std::uint8_t(bsp[at]), 32);  // the ambient
    directed += std::uint8_t(bsp[at + 3]) > 0;
  }
  EXPECT_GT(directed, 0);
}

TEST(MapWriter, ExternalLightmapsAndAGridGivenPointByPoint) {
  MapWriter::MapDescription map = MapWriter::ParseDescription(kLitMap);
  // One point makes the grid lump exactly 8 bytes long, far from the computed size, which proves
  // that the given points were used.
  map.gridPoints = {{1, 2, 3, 4, 5, 6, 7, 8}};
  for (auto files : {MapWriter::LightmapFiles::Tga, MapWriter::LightmapFiles::Rgbe}) {
    map.lightmapFiles = files;
    map.deluxeMaps = true;
    const MapWriter::WrittenMap written = MapWriter::WriteMap(map);
    // With external files the pages leave the BSP, so the lump is empty.
    EXPECT_EQ(LumpLength(written.bsp, Bsp::LUMP_LIGHTMAPS), 0);
    EXPECT_EQ(LumpLength(written.bsp, Bsp::LUMP_LIGHTGRID), 8);
    const std::string entities = written.bsp.substr(LumpOffset(written.bsp, Bsp::LUMP_ENTITIES),
                                                    LumpLength(written.bsp, Bsp::LUMP_ENTITIES));
    EXPECT_NE(entities.find("\"deluxeMapping\" \"1\""), std::string::npos);
    const bool rgbe = files == MapWriter::LightmapFiles::Rgbe;
    // Compares two truth values, so the key has to be there for Rgbe and has to be absent for Tga.
    EXPECT_EQ(entities.find("\"hdrRGBE\" \"1\"") != std::string::npos, rgbe);
    ASSERT_GE(written.files.size(), 2u);
    // The two kinds are numbered differently: the first two files are lm_0000.hdr and lm_0000.tga
    // for Rgbe, but lm_0000.tga and lm_0001.tga for Tga.
    EXPECT_EQ(written.files[0].first, rgbe ? "lm_0000.hdr" : "lm_0000.tga");
    EXPECT_EQ(written.files[1].first, rgbe ? "lm_0000.tga" : "lm_0001.tga");
    // The second file is a TGA in both cases: an 18-byte header and three bytes for each of 128 x
    // 128 pixels, 49170 in all.
    EXPECT_EQ(written.files[1].second.size(), 18u + 3 * 128 * 128);
  }
}

// Two rooms, a pillar in the first with a shader of its own and one flush with the second's
// floor and ceiling, and two point entities.
const char kPillarMap[] = R"(
room  -272 -128 0  -16 128 128
door   -16  -32 0    0  32  96
room     0 -128 0  256 128 128   area 1
solid -160 -16 0  -128 16 96  shader textures/test/pillar
solid  96 -16 0  128 16 128
entity light_dynamic origin -64 0 64 radius 300 colour 1 0.5 0.25 flags 3 key target t1
entity info_null
)";

TEST(MapWriter, SolidsAreSolidAndDrawnAndEntitiesKeepTheirKeys) {
  const MapWriter::MapDescription map = MapWriter::ParseDescription(kPillarMap);
  ASSERT_EQ(map.solids.size(), 2u);
  EXPECT_EQ(map.solids[0].shader, "textures/test/pillar");
  EXPECT_EQ(map.solids[1].shader, "");
  ASSERT_EQ(map.entities.size(), 2u);
  const MapWriter::PointEntity& light = map.entities[0];
  EXPECT_EQ(light.classname, "light_dynamic");
  EXPECT_EQ(light.origin.value()[0], -64);
  EXPECT_EQ(light.radius.value(), 300);
  EXPECT_EQ(light.colour.value()[2], 0.25f);
  EXPECT_EQ(light.flags.value(), 3);
  // An origin that is not given stays unset instead of becoming 0 0 0, which lets the entity text
  // leave the key out.
  EXPECT_FALSE(map.entities[1].origin.has_value());

  const std::string bsp = BspBytes(map);
  // The pillar's six faces face out of it, with its shader.
  const int shaders = LumpLength(bsp, Bsp::LUMP_SHADERS) / Bsp::kShaderSize;
  int pillarShader = -1;
  for (int i = 0; i < shaders; i++) {
    // Compares the 20 characters of the name at the start of each shader record. The index stays
    // -1 if none matches, and the ASSERT below stops the test then.
    if (bsp.compare(LumpOffset(bsp, Bsp::LUMP_SHADERS) + std::size_t(i) * Bsp::kShaderSize, 20,
                    "textures/test/pillar") == 0)
      pillarShader = i;
  }
  ASSERT_GE(pillarShader, 0);
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  int pillarFaces = 0;
  for (int s = 0; s < surfaces; s++) {
    const std::size_t record = FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, s, 0);
    if (GetInt(bsp, record + Bsp::kSurfaceShaderNum) != pillarShader) continue;
    ++pillarFaces;
    // Its normal points away from the pillar's centre (-144, 0, 48).
    const float mins[3] = {GetFloat(bsp, record + Bsp::kSurfaceLightmapOrigin),
                           GetFloat(bsp, record + Bsp::kSurfaceLightmapOrigin + 4),
                           GetFloat(bsp, record + Bsp::kSurfaceLightmapOrigin + 8)};
    // The lightmap vectors are three of 12 bytes each, and the third is the face's normal, hence
    // 24.
    const std::size_t normal = record + Bsp::kSurfaceLightmapVecs + 24;
    const float centre[3] = {-144, 0, 48};
    float along = 0;
    // Dot product of the normal with the way from the centre to a point of the face; positive
    // means outwards. For the face at x -160 the way is -16 and the normal -1, which gives 16.
    for (int i = 0; i < 3; i++) along += (mins[i] - centre[i]) * GetFloat(bsp, normal + 4 * i);
    EXPECT_GT(along, 0) << "face " << s;
  }
  EXPECT_EQ(pillarFaces, 6);

  Load(bsp);
  const struct {
    vec3_t point;
    int cluster;
  } points[] = {
      {{-144, 0, 48}, -1},  // inside the pillar
      {{-144, 0, 100}, 0},  // above it
      {{-100, 0, 48}, 0},   // beside it
      {{112, 0, 64}, -1},   // inside the full-height pillar
      {{112, 64, 64}, 1},
  };
  // A point in solid has cluster -1; elsewhere the cluster is the index of the space, 0 and 1 for
  // the two rooms. The point at height 100 clears the first pillar, which ends at 96, while the
  // second fills its room from floor to ceiling.
  for (const auto& p : points) {
    EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(p.point)), p.cluster)
        << p.point[0] << " " << p.point[1] << " " << p.point[2];
  }
  // Copied into a string of its own, so the checks do not depend on the loaded map staying in
  // place.
  const std::string entities = cm.entityString;
  // Matches the whole block from brace to brace, so a missing, extra or reordered key fails. Keys
  // without a field of their own, such as target, come last.
  EXPECT_NE(entities.find("{\n\"classname\" \"light_dynamic\"\n\"origin\" \"-64 0 64\"\n"
                          "\"radius\" \"300\"\n\"_color\" \"1 0.5 0.25\"\n"
                          "\"spawnflags\" \"3\"\n\"target\" \"t1\"\n}\n"),
            std::string::npos)
      << entities;
  EXPECT_NE(entities.find("{\n\"classname\" \"info_null\"\n}\n"), std::string::npos);
  CM_ClearMap();
}

TEST(MapWriter, ToolWritesALoadableMap) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvex-mapwriter-XXXXXX").string();
  // mkdtemp replaces the X characters in the string itself, so from here on pattern is the path of
  // a new directory.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string out = pattern + "/two_rooms.bsp";
  const std::string tool = ToolRuns::Tool("mapwriter");

  // The description is appended straight to the tool string, with a space added only before the
  // output path.
  ASSERT_EQ(ToolRuns::ExitCode(tool + kExample + " " + out), 0);
  const std::string bsp = ReadFile(out);
  CM::LoadMapFromBytes("two_rooms", bsp, "");
  EXPECT_TRUE(cm.perPolyCollision);
  EXPECT_EQ(cm.numAreas, 2);
  CM_ClearMap();

  ToolRuns::ExpectRefused(tool, pattern, "room 0 0 0 1 1\n", "bsp");

  // External lightmaps go into the directory named after the output.
  const std::string lit = pattern + "/lit.map";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the tool reads it.
  std::ofstream(lit) << "room 0 0 0 64 64 64\nlightmaps tga\n";
  ASSERT_EQ(ToolRuns::ExitCode(tool + lit + " " + pattern + "/lit.bsp"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(pattern + "/lit/lm_0000.tga"));
  std::filesystem::remove_all(pattern);
}

}  // namespace
