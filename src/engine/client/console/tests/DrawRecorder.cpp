/*
 * Swaps three entries of the renderer's table for functions that append to one list, and answers
 * questions about that list. The constructor and the destructor both empty it, so a test draws and
 * asks in between. The table holds plain functions that cannot carry an object, hence the list at
 * file scope, and only one recorder can be in use at a time.
 */
#include "engine/client/console/tests/DrawRecorder.h"

#include <cmath>

namespace ConsoleTest {
namespace {

std::vector<DrawOp> recorded;

void SetColor(const float* rgba) {
  // A null colour gets its own kind, so a test can tell a reset from white set by value.
  if (rgba == nullptr) {
    recorded.push_back({DrawOp::WHITE});
  } else {
    recorded.push_back({DrawOp::COLOR, {rgba[0], rgba[1], rgba[2], rgba[3]}});
  }
}

void SetClipRegion(const float* region) {
  if (region == nullptr) {
    recorded.push_back({DrawOp::NO_CLIP});
  } else {
    recorded.push_back({DrawOp::CLIP, {region[0], region[1], region[2], region[3]}});
  }
}

void DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                    qhandle_t shader) {
  recorded.push_back({DrawOp::PIC, {x, y, w, h, s1, t1, s2, t2}, shader});
}

constexpr float kCell = 8;
constexpr float kAscent = 12;

}  // namespace

DrawRecorder::DrawRecorder() : saved_(re) {
  recorded.clear();
  re.SetColor = SetColor;
  re.SetClipRegion = SetClipRegion;
  re.DrawStretchPic = DrawStretchPic;
  cls.whiteShader = kWhiteShader;
  cls.charSetShader = kCharSetShader;
}

DrawRecorder::~DrawRecorder() {
  re = saved_;
  recorded.clear();
}

std::vector<DrawOp>& DrawRecorder::Ops() { return recorded; }

std::vector<DrawOp> DrawRecorder::Rectangles() const {
  std::vector<DrawOp> rectangles;
  for (const DrawOp& op : recorded) {
    if (op.kind == DrawOp::PIC && op.shader == kWhiteShader) rectangles.push_back(op);
  }
  return rectangles;
}

std::string DrawRecorder::TextAt(float baseline, float* left, float* right) const {
  std::string text;
  float next = 0;
  for (const DrawOp& op : recorded) {
    // The comparison is exact: a cell counts only if its top is 12 pixels above the given
    // baseline.
    if (op.kind != DrawOp::PIC || op.shader != kCharSetShader || op.v[1] != baseline - kAscent) {
      continue;
    }
    if (text.empty()) {
      // Like right, this is written only when a character is found.
      if (left != nullptr) *left = op.v[0];
    } else {
      // Spaces draw nothing, so gaps stand for them: from 24 to a cell at 40 gives two, at 24 and
      // 32. The half pixel absorbs rounding.
      for (float x = next; x + 0.5f < op.v[0]; x += kCell) text.push_back(' ');
    }
    // Row times 16 plus column: 'A' is 65, so its t1 is 4/16 and its s1 is 1/16.
    const int cell = static_cast<int>(std::lround(op.v[5] * 16)) * 16 +
                     static_cast<int>(std::lround(op.v[4] * 16));
    text.push_back(static_cast<char>(cell));
    next = op.v[0] + kCell;
    if (right != nullptr) *right = next;
  }
  return text;
}

std::array<float, 4> DrawRecorder::ColourBefore(std::size_t index) const {
  std::array<float, 4> colour{1, 1, 1, 1};
  // The operation at index itself does not count, and before any colour the answer is white.
  for (std::size_t i = 0; i < index && i < recorded.size(); ++i) {
    if (recorded[i].kind == DrawOp::COLOR) {
      colour = {recorded[i].v[0], recorded[i].v[1], recorded[i].v[2], recorded[i].v[3]};
    } else if (recorded[i].kind == DrawOp::WHITE) {
      colour = {1, 1, 1, 1};
    }
  }
  return colour;
}

}  // namespace ConsoleTest
