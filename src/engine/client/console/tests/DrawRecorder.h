// A renderer table that records the console's 2D operations (colour, stretched picture, clip
// region) instead of drawing, and reads the character grid's text back from them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/client/state/ClientState.h"

namespace ConsoleTest {

constexpr qhandle_t kWhiteShader = 1;
constexpr qhandle_t kCharSetShader = 2;

struct DrawOp {
  enum Kind { COLOR, WHITE, PIC, CLIP, NO_CLIP } kind;
  std::array<float, 8> v{};  // colour or clip region: 4 values; picture: x y w h s1 t1 s2 t2
  qhandle_t shader = 0;
};

// Installs the recording table (the rest of `re` stays as it was) and puts it back when destroyed.
class DrawRecorder {
 public:
  DrawRecorder();
  ~DrawRecorder();
  DrawRecorder(const DrawRecorder&) = delete;
  DrawRecorder& operator=(const DrawRecorder&) = delete;

  std::vector<DrawOp>& Ops();
  // The pictures of the white shader, in order.
  std::vector<DrawOp> Rectangles() const;
  // The grid's characters on the baseline y, spaces read from the gaps; and where the text's
  // first cell starts and its last one ends.
  std::string TextAt(float baseline, float* left = nullptr, float* right = nullptr) const;
  // The colour set last before op number index.
  std::array<float, 4> ColourBefore(std::size_t index) const;

 private:
  refexport_t saved_;
};

}  // namespace ConsoleTest
