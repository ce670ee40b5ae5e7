/*
 * Takes streamed geometry through the renderer's tess buffers with a minimal program of its own.
 * SetUp starts the renderer in the mode of the test's parameter and links the program; StreamBatch
 * fills the mapped buffers; then DrawStreamedBatch draws the batch, or StreamedVertexes and
 * StreamedIndexes read it back. They share tessStream, which describes the current batch, so each
 * batch is drawn or read before the next is streamed.
 */
#include "engine/renderer/tests/StreamingTestSupport.h"

#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"

namespace TestSupport {
namespace {

// Applies no matrix: positions are already clip coordinates, so the visible range is -1 to 1 on
// each axis.
constexpr const char* kVertexShader = R"(#version 150
in vec3 attr_Position;
in vec4 attr_Color;
out vec4 color;
void main() {
  gl_Position = vec4(attr_Position, 1.0);
  color = attr_Color;
}
)";

constexpr const char* kFragmentShader = R"(#version 150
in vec4 color;
out vec4 fragColor;
void main() { fragColor = color; }
)";

// Uses EXPECT because a fatal ASSERT cannot return from a function with a result. The shader is
// returned even if it failed, and the link check in SetUp then ends the setup.
GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, GL_TRUE);
  return shader;
}

}  // namespace

std::string StreamingCaseName(const ::testing::TestParamInfo<StreamingCase>& info) {
  return info.param.name;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StreamingCase& streamingCase, std::ostream* out) { *out << streamingCase.name; }

void StreamingTest::SetUp() {
  RendererTest::SetUp();
  // Set ahead of Start so that the renderer starts with the switch already off; the mode check
  // below fails the test if another mode came out.
  if (GetParam().switchOff != nullptr) Cvar::SetValue(GetParam().switchOff, "off");
  ASSERT_TRUE(Start());
  ASSERT_EQ(R_StreamingMode(), GetParam().mode);

  program_.program = glCreateProgram();
  GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  glAttachShader(program_.program, vertex);
  glAttachShader(program_.program, fragment);
  // Bound locations take effect at the next link, so both calls must precede glLinkProgram.
  glBindAttribLocation(program_.program, ATTR_INDEX_POSITION, "attr_Position");
  glBindAttribLocation(program_.program, ATTR_INDEX_COLOR, "attr_Color");
  glLinkProgram(program_.program);
  // Attached shaders are only marked for deletion here; the GL frees them once the program goes.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_.program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
}

void StreamingTest::TearDown() {
  // The GL work comes before RendererTest::TearDown, which destroys the window. The program is
  // unbound first because the GL puts off deleting one that is current.
  GL_BindNullProgram();
  glDeleteProgram(program_.program);
  if (GetParam().switchOff != nullptr) Cvar::SetValue(GetParam().switchOff, "on");
  RendererTest::TearDown();
}

void StreamingTest::StreamBatch(const std::vector<shaderVertex_t>& verts,
                                const std::vector<glIndex_t>& indexes, bool forceCPU) {
  TessStream& tess = tessStream;
  Tess_MapVBOs(forceCPU);
  // A fatal failure leaves only this function, not the calling test. The copies below are not
  // bounded here, so the caller must pass a batch that fits the mapped space.
  ASSERT_NE(tess.verts, nullptr);
  ASSERT_NE(tess.indexes, nullptr);
  std::memcpy(tess.verts, verts.data(), verts.size() * sizeof(shaderVertex_t));
  std::memcpy(tess.indexes, indexes.data(), indexes.size() * sizeof(glIndex_t));
  tess.numVertexes = uint32_t(verts.size());
  tess.numIndexes = uint32_t(indexes.size());
  Tess_UpdateVBOs();
}

void StreamingTest::DrawStreamedBatch() {
  TessStream& tess = tessStream;
  GL_BindProgram(&program_);
  R_BindVBO(tess.vbo);
  R_BindIBO(tess.ibo);
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_COLOR);
  // The GL wants a byte offset while indexBase counts indexes: a base of 6 with four-byte indexes
  // gives 24.
  glDrawElements(GL_TRIANGLES, GLsizei(tess.numIndexes), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(uintptr_t(tess.indexBase) * sizeof(glIndex_t)));
  // Only the counts are cleared; the bases stay, so the read-back functions still know where the
  // batch began.
  tess.numVertexes = 0;
  tess.numIndexes = 0;
}

std::vector<shaderVertex_t> StreamingTest::Quad(float x0, float y0, float x1, float y1,
                                                std::array<uint8_t, 4> color) {
  std::vector<shaderVertex_t> quad(4);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (std::size_t i = 0; i < 4; ++i) {
    quad[i].xyz[0] = corners[i][0];
    quad[i].xyz[1] = corners[i][1];
    std::memcpy(quad[i].color, color.data(), 4);
  }
  return quad;
}

// Two triangles sharing the diagonal from corner 0 to corner 2, both wound the same way. The
// numbers suit a batch whose quad comes first.
std::vector<glIndex_t> StreamingTest::QuadIndexes() { return {0, 1, 2, 0, 2, 3}; }

std::vector<shaderVertex_t> StreamingTest::StreamedVertexes(uint32_t count) {
  std::vector<shaderVertex_t> verts(count);
  R_BindVBO(tessStream.vbo);
  // Starts at the batch, not at the buffer's beginning. The GL refuses this read while the buffer
  // is mapped, unless the mapping is persistent, so it belongs after StreamBatch.
  glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(tessStream.vertexBase) * sizeof(shaderVertex_t),
                     GLsizeiptr(count * sizeof(shaderVertex_t)), verts.data());
  return verts;
}

std::vector<glIndex_t> StreamingTest::StreamedIndexes(uint32_t count) {
  std::vector<glIndex_t> indexes(count);
  R_BindIBO(tessStream.ibo);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(tessStream.indexBase) * sizeof(glIndex_t),
                     GLsizeiptr(count * sizeof(glIndex_t)), indexes.data());
  return indexes;
}

// Here y counts from the bottom, unlike in RgbImage. A single pixel has no following row, so the
// pack alignment need not be changed.
std::array<uint8_t, 4> ReadPixel(int x, int y) {
  std::array<uint8_t, 4> pixel{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

}  // namespace TestSupport
