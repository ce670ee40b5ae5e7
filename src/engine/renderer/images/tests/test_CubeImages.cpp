// Cube maps from six face files of each naming convention, from one KTX file and from the probe
// cache in the home path, read back face by face.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/tests/ImageGLTest.h"

namespace {

using ImageGL::Params;
using Texel = std::array<std::uint8_t, 4>;

// The index into these tables is the cube layer a file is expected to fill: entry 0 becomes layer
// 0, the positive X face, and so on. The tests read layer i back to check file i, so reordering a
// table breaks them.
constexpr const char* kOpenGL[] = {"_px", "_nx", "_py", "_ny", "_pz", "_nz"};
constexpr const char* kTarsk[] = {"_rt", "_lf", "_bk", "_ft", "_up", "_dn"};
// These have no underscore, so "env/mix" gives "env/mixpx" here and "env/mix_px" from kOpenGL.
// Both sets can therefore exist under one base name.
constexpr const char* kDarkPlaces[] = {"px", "nx", "py", "ny", "pz", "nz"};

// A size × size face whose four corners have colours of their own, as a KTX file (RGBA8, the
// rows as given).
struct Face {
  int size;
  // Index of the face, 0 to 5; it sets the red value, so a face stored in the wrong layer shows up
  // as a wrong colour.
  int face;
  // Numbers the corners 0 to 3 from top-left to bottom-right by adding 2 for the last row and 1
  // for the last column. An inner row or column adds 4, which pushes the sum past 3. In a face of
  // size 4, At(3, 0) is corner 2, and for face 2 that gives (21, 150, 7, 255).
  Texel At(int row, int column) const {
    const int corner = (row == 0          ? 0
                        : row == size - 1 ? 2
                                          : 4) +
                       (column == 0          ? 0
                        : column == size - 1 ? 1
                                             : 4);
    // Texels off the corners are plain black; a face of size 2 has none of these.
    if (corner > 3) return {0, 0, 0, 255};
    // Red runs from 1 to 51 over the six faces and green from 50 to 200 over the corners, so both
    // fit a byte and no two corners of a cube share a colour.
    return {std::uint8_t(10 * face + 1), std::uint8_t(50 + 50 * corner), 7, 255};
  }
  // Writes the face row by row at another width by picking the nearest source column to the left.
  // With size 8 and width 4 the columns taken are 0, 2, 4 and 6; with width equal to size the face
  // comes out unchanged.
  std::string Rgba(int width) const {
    std::string pixels;
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < width; ++column) {
        const Texel texel = At(row, column * size / width);
        pixels.append(reinterpret_cast<const char*>(texel.data()), 4);
      }
    }
    return pixels;
  }
};

// Builds a file with a single level holding the given faces, so one string makes a flat image and
// six make a cube.
std::string Ktx(int width, int height, const std::vector<std::string>& faces,
                std::uint32_t internalFormat = GL_RGBA8) {
  ImageFixtures::Ktx ktx;
  ktx.width = std::uint32_t(width);
  ktx.height = std::uint32_t(height);
  ktx.faces = std::uint32_t(faces.size());
  if (internalFormat != GL_RGBA8) {
    // KTX marks compressed data by a zero type and format, leaving the internal format to describe
    // the blocks.
    ktx.glType = ktx.glFormat = 0;
    ktx.glInternalFormat = internalFormat;
  }
  ktx.images = {faces};
  return ImageFixtures::KtxFile(ktx);
}

// Expects tightly packed RGBA rows of a square level. For size 4, row 3 and column 0 the offset is
// (3 * 4 + 0) * 4 = 48.
Texel TexelOf(const std::vector<std::uint8_t>& texels, int size, int row, int column) {
  const std::size_t at = std::size_t(row * size + column) * 4;
  return {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
}

class CubeImages : public ImageGL::ImageGLTest {
 protected:
  // The renderer is started here with no settings of its own, and the tests add their packages
  // afterwards.
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
  }
  // Packs six square one-face files, with suffix i holding face i. The package name takes a fresh
  // number on each call, so one test can pack several sets without one replacing another.
  void PackFaces(const std::string& name, const char* const suffixes[6], int size) {
    std::vector<FsTest::ZipMember> members;
    for (int i = 0; i < 6; ++i) {
      members.push_back({name + suffixes[i] + ".ktx", Ktx(size, size, {Face{size, i}.Rgba(size)})});
    }
    Pack("faces" + std::to_string(++packs_), members);
  }
  int packs_ = 0;
};

TEST_F(CubeImages, OpenGLAndDarkPlacesFacesAreTakenAsTheyAre) {
  PackFaces("env/gl", kOpenGL, 4);
  PackFaces("env/dp", kDarkPlaces, 4);
  for (const char* name : {"env/gl", "env/dp"}) {
    SCOPED_TRACE(name);
    image_t* cube = R_FindCubeImage(name, Params(0));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->glTarget, GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cube->layerCount, 6);
    for (int i = 0; i < 6; ++i) {
      const std::vector<std::uint8_t> texels = Texels(cube, 0, i);
      // Three corners are enough to tell the eight flips and quarter turns of a square apart, and
      // the red value also catches swapped faces.
      EXPECT_EQ(TexelOf(texels, 4, 0, 0), (Face{4, i}.At(0, 0))) << i;
      EXPECT_EQ(TexelOf(texels, 4, 0, 3), (Face{4, i}.At(0, 3))) << i;
      EXPECT_EQ(TexelOf(texels, 4, 3, 0), (Face{4, i}.At(3, 0))) << i;
    }
  }
  EXPECT_TRUE(capture.Contains("Found 4×4×6 DarkPlaces multifile cube map 'env/dp'"));
}

TEST_F(CubeImages, TarskFacesAreMirroredAndTurned) {
  PackFaces("env/sky", kTarsk, 4);
  image_t* cube = R_FindCubeImage("env/sky", Params(0));
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(capture.Contains("Found 4×4×6 Tarsk multifile cube map 'env/sky'"));
  // Where each corner of the stored face ends up: (row, column) of the source for the result's
  // top-left, top-right and bottom-left corners.
  struct Corners {
    std::array<std::array<int, 2>, 3> from;
  };
  // Each entry gives the source of the result's corners in the order of the corners array below.
  // For rt the top-right texel comes from (3, 0) of the stored face, which is corner 2, so face 0
  // must show (1, 150, 7, 255) there.
  const Corners expected[6] = {
      {{{{0, 0}, {3, 0}, {0, 3}}}},  // rt: mirrored, then 90: (r, c) from (c, 3 − r) of the mirror
      {{{{3, 3}, {0, 3}, {3, 0}}}},  // lf: mirrored, then −90
      {{{{3, 0}, {3, 3}, {0, 0}}}},  // bk: upside down
      {{{{0, 3}, {0, 0}, {3, 3}}}},  // ft: mirrored
      {{{{0, 0}, {3, 0}, {0, 3}}}},  // up: as rt
      {{{{0, 0}, {3, 0}, {0, 3}}}},  // dn: upside down, then −90
  };
  for (int i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> texels = Texels(cube, 0, i);
    const Face face{4, i};
    const std::array<std::array<int, 2>, 3> corners = {{{0, 0}, {0, 3}, {3, 0}}};
    for (int k = 0; k < 3; ++k) {
      const auto [row, column] = expected[i].from[std::size_t(k)];
      EXPECT_EQ(TexelOf(texels, 4, corners[std::size_t(k)][0], corners[std::size_t(k)][1]),
                face.At(row, column))
          << "face " << i << " corner " << k;
    }
  }
}

TEST_F(CubeImages, SmallerAndOblongFacesAreResized) {
  std::vector<FsTest::ZipMember> members;
  for (int i = 0; i < 6; ++i) {
    // Just the _py face is narrow, 4 × 8, while the others are 8 × 8 and set the size the cube
    // must have.
    const int width = i == 2 ? 4 : 8;
    members.push_back(
        {std::string("env/odd") + kOpenGL[i] + ".ktx", Ktx(width, 8, {Face{8, i}.Rgba(width)})});
  }
  Pack("odd", members);
  image_t* cube = R_FindCubeImage("env/odd", Params(0));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->width, 8);
  EXPECT_TRUE(
      Warned("Cubemap face 'env/odd_py' is not a square with 4×8 dimension, resizing to 8×8"));
  EXPECT_TRUE(Warned("Cubemap face 'env/odd_py' is too small with 4×8 dimension, resizing to 8×8"));
  // The narrow face is reported twice, once for not being square and once for being too small. A
  // count of exactly 2 shows that the five square faces are left alone.
  EXPECT_EQ(CountLogged("resizing to"), 2);
  EXPECT_EQ(LevelInt(cube, 0, GL_TEXTURE_WIDTH), 8);
}

TEST_F(CubeImages, ACompressedFaceAbandonsItsSetAndMarksNoOther) {
  // The usable set has the DarkPlaces names and the DXT set the OpenGL ones. The warning about
  // 'env/mix_px' proves that the compressed set was tried before the cube was made from the other
  // one.
  PackFaces("env/mix", kDarkPlaces, 4);
  std::vector<FsTest::ZipMember> members;
  for (int i = 0; i < 6; ++i) {
    ImageFixtures::Dds dds;
    // Eight bytes are one DXT1 block. What it decodes to does not matter, since the face is
    // refused for being compressed.
    dds.data = std::string(8, '\x11');
    members.push_back({std::string("env/mix") + kOpenGL[i] + ".dds", ImageFixtures::DdsFile(dds)});
  }
  Pack("dxt", members);
  image_t* cube = R_FindCubeImage("env/mix", Params(0));
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(Warned("Cube map face 'env/mix_px' has DXTn compression, cube map unusable"));
  EXPECT_TRUE(capture.Contains("DarkPlaces multifile cube map 'env/mix'"));
  // The flag must not carry over from the abandoned set, or plain texels would be treated as block
  // data. The format is GL_RGB8 because the faces that were used are fully opaque.
  EXPECT_EQ(cube->flags & ImageFlags::Compressed, 0u);
  EXPECT_EQ(cube->internalFormat, GLenum(GL_RGB8));
  EXPECT_EQ(TexelOf(Texels(cube, 0, 1), 4, 0, 0), (Face{4, 1}.At(0, 0)));
}

TEST_F(CubeImages, OneFileHoldingSixFaces) {
  std::vector<std::string> faces;
  for (int i = 0; i < 6; ++i) faces.push_back(Face{2, i}.Rgba(2));
  // The length is passed because the bytes contain zeros; without it the string would end at the
  // first one and the block would be too short.
  std::vector<std::string> blocks(6, std::string("\xff\xff\x00\x00\x55\x55\x55\x55", 8));
  Pack("single", {{"env/probe.ktx", Ktx(2, 2, faces)},
                  {"env/blocks.ktx", Ktx(4, 4, blocks, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)},
                  {"env/flat.ktx", Ktx(2, 2, {faces[0]})}});
  image_t* probe = R_FindCubeImage("env/probe", Params(0));
  ASSERT_NE(probe, nullptr);
  // Layer 4 at (1, 1) is corner 3 of face 4, so the expected texel is (41, 200, 7, 255).
  EXPECT_EQ(TexelOf(Texels(probe, 0, 4), 2, 1, 1), (Face{2, 4}.At(1, 1)));
  EXPECT_TRUE(capture.Contains("Found 2×2×6 KTX cube map 'env/probe': env/probe.ktx"));
  // The name is given with its extension here, unlike the other two requests, and the DXT1 format
  // must survive to the texture.
  image_t* compressed = R_FindCubeImage("env/blocks.ktx", Params(0));
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(compressed->internalFormat, GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  // A file of one face gives no cube.
  EXPECT_EQ(R_FindCubeImage("env/flat", Params(0)), nullptr);

  // A second request loads nothing.
  capture.Clear();
  // The flags differ from those of the first request, yet the same record comes back. As the log
  // was cleared just before, a count of zero shows that no search or load was reported.
  EXPECT_EQ(R_FindCubeImage("env/probe", Params(ImageFlags::NoPicmip)), probe);
  EXPECT_EQ(capture.CountContaining("cube map"), 0);
}

TEST_F(CubeImages, CachedProbesComeFromTheHomePath) {
  std::vector<std::string> faces;
  for (int i = 0; i < 6; ++i) faces.push_back(Face{2, i}.Rgba(2));
  // Written straight to disk below the home path rather than into a package, which is where the
  // CachedCube flag makes the lookup go.
  FsTest::WriteFile(home_ / "cubemaps/map/probe1.ktx", Ktx(2, 2, faces));
  // The same name in a package is not looked at.
  Pack("cached", {{"cubemaps/map/probe2.ktx", Ktx(2, 2, faces)}});
  image_t* cube = R_FindCubeImage("cubemaps/map/probe1", Params(ImageFlags::CachedCube));
  ASSERT_NE(cube, nullptr);
  EXPECT_TRUE(capture.Contains(
      "Looking for cached KTX cube map 'cubemaps/map/probe1' candidate: cubemaps/map/probe1.ktx"));
  EXPECT_EQ(TexelOf(Texels(cube, 0, 5), 2, 0, 1), (Face{2, 5}.At(0, 1)));
  // A missing cached probe gives null, and so does a null name on the next line.
  EXPECT_EQ(R_FindCubeImage("cubemaps/map/probe2", Params(ImageFlags::CachedCube)), nullptr);
  EXPECT_EQ(R_FindCubeImage(nullptr, Params(0)), nullptr);
}

}  // namespace
