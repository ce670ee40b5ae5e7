// The pictures the GL tests expect of 3D geometry, drawn on the CPU: triangles through a clip-space
// matrix, one flat colour each, nearest wins. The matrix of a view and an entity is worked out
// here from the view definition alone, so that a picture checks the renderer's own matrices.
//
// Pixels whose centre lies within a pixel of any triangle edge (shared ones too) are marked:
// drivers may cover them either way, so a comparison takes them from the picture under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace TestSupport {

// Column-major like the GL's: clip = m * (x, y, z, 1).
using ClipMatrix = float[16];

// The clip matrix of points of an entity at origin with axis (forward, left, up) seen in the view:
// an infinite perspective with its near plane at nearDistance.
inline void ClipFromEntity(const refdef_t& view, const float origin[3], const float axis[3][3],
                           ClipMatrix out, float nearDistance = 1.0f) {
  const float sx = 1.0f / std::tan(view.fovX * float(M_PI) / 360.0f);
  const float sy = 1.0f / std::tan(view.fovY * float(M_PI) / 360.0f);
  // Rows of clip from (forward, left, up, 1) in the view's space.
  const float fromEye[4][4] = {
      {0, -sx, 0, 0}, {0, 0, sy, 0}, {1, 0, 0, -2 * nearDistance}, {1, 0, 0, 0}};
  // (forward, left, up) of a model point: rows of the view axes applied to the entity's.
  float eye[3][4];
  float offset[3];
  for (int k = 0; k < 3; ++k) offset[k] = origin[k] - view.viewOrigin[k];
  for (int r = 0; r < 3; ++r) {
    const float* viewAxis = view.viewAxis[r];
    for (int c = 0; c < 3; ++c) {
      eye[r][c] = viewAxis[0] * axis[c][0] + viewAxis[1] * axis[c][1] + viewAxis[2] * axis[c][2];
    }
    eye[r][3] = viewAxis[0] * offset[0] + viewAxis[1] * offset[1] + viewAxis[2] * offset[2];
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = c == 3 ? fromEye[r][3] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += fromEye[r][k] * eye[k][c];
      out[c * 4 + r] = sum;
    }
  }
}

class CpuRasteriser {
 public:
  // A window of width × height pixels of background; the view covers the refdef's rectangle.
  CpuRasteriser(int width, int height, std::uint32_t background)
      : image_(width, height, background),
        depth_(std::size_t(width) * std::size_t(height), 2.0f),
        edges_(std::size_t(width) * std::size_t(height), false),
        viewport_{0, 0, width, height} {}

  void SetViewport(const refdef_t& view) { viewport_ = {view.x, view.y, view.width, view.height}; }

  // Triangles of indexes into positions (x, y, z each), all in colour 0xRRGGBB, both faces.
  void Draw(const ClipMatrix clip, const float* positions, const int* indexes, int numTriangles,
            std::uint32_t rgb) {
    for (int t = 0; t < numTriangles; ++t) {
      Vertex corners[3];
      for (int k = 0; k < 3; ++k) {
        const float* p = positions + 3 * indexes[3 * t + k];
        for (int r = 0; r < 4; ++r) {
          corners[k].clip[r] =
              clip[r] * p[0] + clip[4 + r] * p[1] + clip[8 + r] * p[2] + clip[12 + r];
        }
      }
      DrawClipped(corners, rgb);
    }
  }

  const RgbImage& Image() const { return image_; }
  bool OnEdge(int x, int y) const { return edges_[Index(x, y)]; }

  // The picture expected of actual: this one, with actual's pixels on the edges.
  RgbImage ExpectedOf(const RgbImage& actual) const {
    RgbImage expected = image_;
    for (int y = 0; y < image_.height; ++y) {
      for (int x = 0; x < image_.width; ++x) {
        if (OnEdge(x, y)) std::copy_n(actual.At(x, y), 3, expected.At(x, y));
      }
    }
    return expected;
  }

 private:
  struct Vertex {
    float clip[4];
  };
  struct Viewport {
    int x, y, width, height;  // y from the top
  };

  std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(image_.width) + x; }

  // Cuts the triangle at the near plane (z > -w) into at most two, then fills them.
  void DrawClipped(const Vertex (&in)[3], std::uint32_t rgb) {
    Vertex kept[4];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
      const Vertex& a = in[k];
      const Vertex& b = in[(k + 1) % 3];
      const float da = a.clip[2] + a.clip[3], db = b.clip[2] + b.clip[3];
      if (da > 0) kept[count++] = a;
      if ((da > 0) != (db > 0)) {
        const float t = da / (da - db);
        Vertex& cut = kept[count++];
        for (int r = 0; r < 4; ++r) cut.clip[r] = a.clip[r] + t * (b.clip[r] - a.clip[r]);
      }
    }
    for (int k = 1; k + 1 < count; ++k) Fill(kept[0], kept[k], kept[k + 1], rgb);
  }

  // Window position (pixels from the left and from the top) and depth of a clip-space point.
  void ToWindow(const Vertex& v, float out[3]) const {
    const float w = v.clip[3];
    out[0] = float(viewport_.x) + (v.clip[0] / w + 1.0f) * 0.5f * float(viewport_.width);
    out[1] = float(viewport_.y) + (1.0f - v.clip[1] / w) * 0.5f * float(viewport_.height);
    out[2] = v.clip[2] / w;
  }

  static float EdgeFunction(const float* a, const float* b, float x, float y) {
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
  }

  static float DistanceToSegment(const float* a, const float* b, float x, float y) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy));
  }

  void Fill(const Vertex& v0, const Vertex& v1, const Vertex& v2, std::uint32_t rgb) {
    float p[3][3];
    ToWindow(v0, p[0]);
    ToWindow(v1, p[1]);
    ToWindow(v2, p[2]);
    const float area = EdgeFunction(p[0], p[1], p[2][0], p[2][1]);
    if (area == 0.0f) return;
    const int left =
        std::max(viewport_.x, int(std::floor(std::min({p[0][0], p[1][0], p[2][0]}))) - 1);
    const int right = std::min(viewport_.x + viewport_.width - 1,
                               int(std::ceil(std::max({p[0][0], p[1][0], p[2][0]}))) + 1);
    const int top =
        std::max(viewport_.y, int(std::floor(std::min({p[0][1], p[1][1], p[2][1]}))) - 1);
    const int bottom = std::min(viewport_.y + viewport_.height - 1,
                                int(std::ceil(std::max({p[0][1], p[1][1], p[2][1]}))) + 1);
    for (int y = std::max(top, 0); y <= std::min(bottom, image_.height - 1); ++y) {
      for (int x = std::max(left, 0); x <= std::min(right, image_.width - 1); ++x) {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        float nearest = 2.0f;
        for (int k = 0; k < 3; ++k) {
          nearest = std::min(nearest, DistanceToSegment(p[k], p[(k + 1) % 3], cx, cy));
        }
        if (nearest < 1.0f) edges_[Index(x, y)] = true;
        // Barycentric weights, positive inside whatever the winding.
        const float w0 = EdgeFunction(p[1], p[2], cx, cy) / area;
        const float w1 = EdgeFunction(p[2], p[0], cx, cy) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Depth after the perspective divide is affine in window space.
        const float z = w0 * p[0][2] + w1 * p[1][2] + w2 * p[2][2];
        float& stored = depth_[Index(x, y)];
        if (z >= stored) continue;
        stored = z;
        image_.Fill(x, y, 1, 1, rgb);
      }
    }
  }

  RgbImage image_;
  std::vector<float> depth_;
  std::vector<bool> edges_;
  Viewport viewport_;
};

}  // namespace TestSupport
