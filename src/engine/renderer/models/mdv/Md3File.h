// One level of detail of an MD3 file, checked against its bytes and decoded: positions in model
// units, unit normals, surface names by the level-of-detail rule. No GL; the loader turns it
// into buffers and shader references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr int kMd3Version = 15;
constexpr int kMd3MaxVerts = 10000;
constexpr int kMd3MaxTriangles = 20000;
constexpr int kMd3NameSize = 64;

struct md3Frame_t {
  float bounds[2][3];
  float localOrigin[3];
  float radius;
};

struct md3Tag_t {
  float origin[3];
  float axis[3][3];
};

struct md3Surface_t {
  char name[kMd3NameSize];    // lower-cased, a trailing "_<digit>" cut, always terminated
  char shader[kMd3NameSize];  // the first shader entry's, always terminated
  int numVerts;
  int numTriangles;
  std::vector<float> xyz;      // 3 per vertex per frame, frame by frame
  std::vector<float> normals;  // the same layout
  std::vector<float> st;       // 2 per vertex
  std::vector<int> triangles;  // 3 per triangle, each below numVerts
};

struct md3Level_t {
  int numFrames;
  int numTags;
  int ofsEnd;
  std::vector<md3Frame_t> frames;
  std::vector<md3Tag_t> tags;  // numFrames x numTags, frame by frame
  std::vector<char> tagNames;  // kMd3NameSize per tag, from frame 0, always terminated
  std::vector<md3Surface_t> surfaces;
};

enum class md3Read_t {
  OK,
  WRONG_VERSION,  // nothing of the file taken
  NO_FRAMES,
  REFUSED,  // a section outside the file, a bad count or index
};

// Warns naming modName for every refusal. A surface of more than kMd3MaxVerts vertexes or
// kMd3MaxTriangles triangles drops the game (Sys::Drop), as files made for the engine expect.
md3Read_t R_ReadMD3(std::span<const uint8_t> file, const char* modName, md3Level_t& level);

// The unit normal of a latitude (high byte) and longitude (low byte) word.
void R_DecodeMD3Normal(uint16_t word, float normal[3]);
