/*
 * Sets up and tears down the buffers the renderer draws with: the batch arrays in main memory with
 * their stream buffers, a few static meshes, and two plain GL buffers for colour grading and
 * dynamic lights. R_InitVBOs needs a live GL context and a filled glConfig, because sizes and
 * optional parts are chosen from it. Results go into the shared tessStream and rendererGlobals.
 * R_ShutdownVBOs undoes this, deleting listed buffers through vboList and iboList and the two
 * plain ones by name. The listVBOs command reads the same lists to report memory.
 */
#include "engine/renderer/buffers/BufferSet.h"

#include <cmath>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/Zone.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/TiledLights.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/LightBuffer.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// A starting capacity for the two lists, not a limit on the number of buffers.
constexpr std::size_t kListCapacity = 100;
constexpr GLsizeiptr kColorGradeBufferSize = 16384;
constexpr int kLightTileSize = 16;
constexpr int kMebibyte = 1024 * 1024;

void CreateGenericQuad() {
  static constexpr float kPositions[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  static constexpr float kTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static constexpr uint8_t kColors[4][4] = {
      {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
  // Two triangles share the diagonal from corner 0 to corner 2, both wound clockwise with x to the
  // right and y up.
  static constexpr glIndex_t kIndexes[6] = {0, 2, 1, 0, 3, 2};
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kPositions, 3, sizeof(kPositions[0]), 0},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_FLOAT, kTexCoords, 2, sizeof(kTexCoords[0]), 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kColors, 4, sizeof(kColors[0]),
       ATTR_OPTION_NORMALIZE},
  };
  rendererGlobals.genericVBO = R_CreateStaticVBO("generic_VBO", sources, 4, 1);
  rendererGlobals.genericIBO = R_CreateStaticIBO("generic_IBO", kIndexes, 6);
}

// One point per light tile, row by row: its pixel's centre in the light-tile image in normalised
// device coordinates, and the same place as texture coordinates of the depth reduction. The
// image's pixels, not the window's tiles: a last partial tile's centre may lie past the window.
void CreateLightTileVertexes() {
  // Rounded up so that a partial tile still gets a point: 1080 rows of pixels give (1080 + 15) /
  // 16 = 68 tile rows. The counts are fixed here, so another window size needs the buffer built
  // again.
  int columns = (glConfig.vidWidth + kLightTileSize - 1) / kLightTileSize;
  int rows = (glConfig.vidHeight + kLightTileSize - 1) / kLightTileSize;
  std::vector<float> centres, places;
  centres.reserve(std::size_t(columns * rows * 3));
  places.reserve(std::size_t(columns * rows * 2));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // The half puts the point at the pixel's centre: with 20 columns, column 0 has s = 0.025 and
      // lands at -0.95 in device coordinates.
      const float s = (float(x) + 0.5f) / float(columns), t = (float(y) + 0.5f) / float(rows);
      centres.insert(centres.end(), {s * 2.0f - 1.0f, t * 2.0f - 1.0f, 0.0f});
      places.insert(places.end(), {s, t});
    }
  }
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, centres.data(), 3, 3 * sizeof(float), 0},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_FLOAT, places.data(), 2, 2 * sizeof(float), 0},
  };
  rendererGlobals.lighttileVBO =
      R_CreateStaticVBO("lighttile_VBO", sources, uint32_t(columns * rows), 1);
}

void* AllocateAligned(std::size_t size) {
  void* block = Com_AllocAligned64(size);
  if (block == nullptr) Sys::Error("R_InitVBOs: Out of memory");
  return block;
}

// Reserves storage without filling it, so the contents are undefined until something writes them.
GLuint CreateBuffer(GLenum target, GLsizeiptr size, GLenum usage) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  glBufferData(target, size, nullptr, usage);
  // A buffer left bound to the pixel pack target would turn the pointer of later glReadPixels
  // calls into an offset within it.
  glBindBuffer(target, 0);
  return buffer;
}

// Zeroing the name makes a second call harmless, and a buffer that was never created is skipped.
void DeleteBuffer(uint32_t& buffer) {
  if (buffer != 0) glDeleteBuffers(1, &buffer);
  buffer = 0;
}

// Megabytes with two decimals, as "listVBOs" prints totals.
std::string Megabytes(uint64_t bytes) {
  // The fraction is cut off, not rounded, so it stays below 100: 1572864 bytes print as 1.50.
  return Str::Format("%d.%02d", int(bytes / kMebibyte), int((bytes % kMebibyte) * 100 / kMebibyte));
}

// Each line cuts its size to whole kilobytes while the totals add exact bytes, so the lines may
// sum to less than the total. Buffers made by CreateBuffer are in neither list and don't appear.
class ListVBOsCommand : public Cmd::StaticCmd {
 public:
  ListVBOsCommand() : StaticCmd("listVBOs", Cmd::RENDERER, "list VBOs and IBOs") {}

  void Run(const Cmd::Args&) const override {
    Print(" size          name");
    Print("%s", std::string(58, '-'));
    uint64_t vertexBytes = 0, indexBytes = 0;
    for (const VBO* vbo : vboList) {
      Print("%5d KB %s", int(vbo->size / 1024), vbo->name);
      vertexBytes += vbo->size;
    }
    for (const IBO* ibo : iboList) {
      Print("%5d KB %s", int(ibo->size / 1024), ibo->name);
      indexBytes += ibo->size;
    }
    Print(" %i total VBOs", int(vboList.size()));
    Print(" %s MB total vertices memory", Megabytes(vertexBytes));
    Print(" %i total IBOs", int(iboList.size()));
    Print(" %s MB total triangle indices memory", Megabytes(indexBytes));
  }
};
const ListVBOsCommand listVBOsCommand;

}  // namespace

void R_InitVBOs() {
  Log::Debug("------- R_InitVBOs -------");
  vboList.reserve(kListCapacity);
  iboList.reserve(kListCapacity);

  TessStream& tess = tessStream;
  // This forgets old pointers without freeing them, so a repeated start must come after
  // R_ShutdownVBOs.
  tess = {};
  tess.vertsBuffer = static_cast<shaderVertex_t*>(
      AllocateAligned(std::size_t(kMaxBatchVertexes) * sizeof(shaderVertex_t)));
  tess.indexesBuffer =
      static_cast<glIndex_t*>(AllocateAligned(std::size_t(kMaxBatchIndexes) * sizeof(glIndex_t)));
  // Mode A uploads one batch at offset 0; the others append batches to far larger buffers.
  bool plainUploads = R_StreamingMode() == StreamingMode::A;
  tess.vbo = R_CreateStreamVBO(plainUploads ? kMaxBatchVertexes : kStreamVertexes);
  tess.ibo = R_CreateStreamIBO(plainUploads ? kMaxBatchIndexes : kStreamIndexes);

  CreateGenericQuad();
  if (R_TiledLightsInUse()) {
    CreateLightTileVertexes();
  }
  rendererGlobals.colorGradePBO =
      CreateBuffer(GL_PIXEL_PACK_BUFFER, kColorGradeBufferSize, GL_STREAM_COPY);
  // Without both features no light buffer is created here, which DeleteBuffer allows for at
  // shutdown.
  if (glConfigExt.realtimeLighting && glConfigExt.uniformBufferObjectAvailable) {
    rendererGlobals.dlightUBO = CreateBuffer(GL_UNIFORM_BUFFER, kLightBufferBytes, GL_DYNAMIC_DRAW);
  }
  // FIXME: the material system's buffers come with the material system.
  GL_CheckErrors(__FILE__, __LINE__);
}

void R_ShutdownVBOs() {
  Log::Debug("------- R_ShutdownVBOs -------");
  // Runs first, while the stream's buffers and arrays still exist.
  R_ShutdownStreamBuffers();
  for (VBO* vbo : vboList) glDeleteBuffers(1, &vbo->buffer);
  for (IBO* ibo : iboList) glDeleteBuffers(1, &ibo->buffer);
  vboList.clear();
  iboList.clear();
  TessStream& tess = tessStream;
  Z_Free(tess.vertsBuffer);
  Z_Free(tess.indexesBuffer);
  // Clears the pointers just freed, along with the stream's other state.
  tess = {};
  DeleteBuffer(rendererGlobals.colorGradePBO);
  DeleteBuffer(rendererGlobals.dlightUBO);
}
