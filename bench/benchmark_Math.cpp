// The helpers that run once per vertex in model transforms and skinning.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Math.h"

namespace {

// Times the vector, matrix, quaternion and bone transform helpers. The per-vertex benchmarks each
// build their own array of 4096 points and walk all of it per iteration, reporting vertices as
// items; the blending and matrix product benchmarks do one operation per iteration.
constexpr int kVertices = 4096;

struct Vertices {
  Vertices() : in(kVertices), out(kVertices) {
    // Vertex 20 is (10, 80, 4). The last component runs from 1 to 17, so no vector has zero length
    // when it is normalized.
    for (int i = 0; i < kVertices; ++i) VectorSet(in[i].v, i * 0.5f, 100.0f - i, i % 17 + 1.0f);
  }
  // Wraps the array type, since a std::vector can't hold plain arrays as elements.
  struct Vec {
    vec3_t v;
  };
  std::vector<Vec> in, out;
};

void BM_MatrixTransformPoint(benchmark::State& state) {
  Vertices vertices;
  matrix_t m;
  MatrixFromAngles(m, 10, 20, 30);
  MatrixMultiplyTranslation(m, 1, 2, 3);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i)
      MatrixTransformPoint(m, vertices.in[i].v, vertices.out[i].v);
    benchmark::DoNotOptimize(vertices.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MatrixTransformPoint);

void BM_VectorNormalize(benchmark::State& state) {
  Vertices vertices;
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      // Normalizing works in place, so each pass starts from a fresh copy; otherwise later passes
      // would only see unit vectors. The copy is part of the measured time.
      VectorCopy(vertices.in[i].v, vertices.out[i].v);
      benchmark::DoNotOptimize(VectorNormalize(vertices.out[i].v));
    }
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_VectorNormalize);

void BM_QuatRotateVector(benchmark::State& state) {
  Vertices vertices;
  quat_t q;
  QuatFromAngles(q, 10, 20, 30);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) QuatRotateVector(q, vertices.in[i].v, vertices.out[i].v);
    benchmark::DoNotOptimize(vertices.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_QuatRotateVector);

void BM_TransformPoint(benchmark::State& state) {
  Vertices vertices;
  quat_t q;
  QuatFromAngles(q, 10, 20, 30);
  transform_t t;
  TransformFromQuat(t, q);
  TransformScale(t, 1.5f);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) TransformPoint(t, vertices.in[i].v, vertices.out[i].v);
    benchmark::DoNotOptimize(vertices.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_TransformPoint);

// Blending four weighted bone transforms, as skinning does for each vertex.
void BM_TransformAccumulateWeighted(benchmark::State& state) {
  transform_t bones[4];
  for (int b = 0; b < 4; ++b) {
    quat_t q;
    QuatFromAngles(q, b * 10.0f, b * 20.0f, b * 5.0f);
    TransformFromQuat(bones[b], q);
  }
  // The weights sum to 1, as for a fully weighted vertex.
  const float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
  for (auto _ : state) {
    // Starts from all zeros because each call adds its weighted bone to what is already there.
    transform_t blended{};
    for (int b = 0; b < 4; ++b) TransformAccumulateWeighted(bones[b], weights[b], blended);
    // A weighted sum of differing unit quaternions is generally shorter than 1, so the blend is
    // brought back to unit length.
    QuatNormalize(blended.rot);
    benchmark::DoNotOptimize(blended);
  }
}
BENCHMARK(BM_TransformAccumulateWeighted);

void BM_MatrixMultiply(benchmark::State& state) {
  matrix_t a, b, out;
  MatrixFromAngles(a, 10, 20, 30);
  MatrixPerspectiveProjection(b, 90, 73.74f, 4, 65536);
  for (auto _ : state) {
    MatrixMultiply(b, a, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MatrixMultiply);

}  // namespace
