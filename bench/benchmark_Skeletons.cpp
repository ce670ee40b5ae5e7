// Skeleton building and blending for the cgame module, against plain loops of the same slerp and
// weighted accumulation over flat arrays (goal: at most 1.5 times the loop), with the heap calls
// per skeleton (none wanted): an MD5 animation of 255 channels animating all six components, an
// IQM animation of 256 joints, and a blend of 256 bones. And the CPU skinning of an MD5 surface of
// 10000 vertexes with four weights each against a plain weighted TransformPoint loop (goal: at
// most 1.5 times the loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HeapCallCounter.h"
#include "SkeletalExample.h"
#include "engine/core/MathTransform.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/skeletons/Skeletons.h"
#include "engine/renderer/models/skeletons/Skinning.h"

namespace {

using Bench::heapCalls;

// A chain of joints bending and sliding a little differently in each of its frames.
ModelWriter::SkeletalModel Chain(int joints, int frames) {
  ModelWriter::SkeletalModel model;
  for (int j = 0; j < joints; j++)
    model.joints.push_back({"j" + std::to_string(j), j - 1, {{0, 0, 1}}});
  ModelWriter::Animation anim{"bend", 30, false, {}, {}};
  for (int f = 0; f < frames; f++) {
    std::vector<ModelWriter::Pose> poses;
    for (int j = 0; j < joints; j++) {
      ModelWriter::Pose pose;
      pose.translate = {0.01f * f, 0.02f * j + 0.005f * f, 1 + 0.01f * (f + j)};
      pose.rotate = ModelWriter::AxisAngle({0.6f, 0, 0.8f}, 3.0f * f + 0.5f * j);
      poses.push_back(pose);
    }
    anim.frames.push_back(poses);
  }
  model.animations.push_back(anim);
  // IQM files need a mesh: one triangle on the root.
  ModelWriter::SkinnedMesh mesh{"tri", "models/tri", {}, {{0, 1, 2}}};
  for (float x : {0.0f, 1.0f, 2.0f}) {
    ModelWriter::SkinnedVertex vertex;
    vertex.position = {x, x * x, 0};
    vertex.influences = {{0, 1}};
    mesh.vertices.push_back(vertex);
  }
  model.meshes.push_back(mesh);
  return model;
}

// Runs one skeleton operation per iteration, counting its heap calls.
template <typename Operation>
void Measure(benchmark::State& state, Operation operation) {
  heapCalls = 0;
  Bench::countingHeapCalls = true;
  for (auto _ : state) operation();
  Bench::countingHeapCalls = false;
  state.counters["heap calls per skeleton"] =
      benchmark::Counter(double(heapCalls.load()) / double(state.iterations()));
}

refSkeleton_t skeleton, other;

void BM_BuildSkeletonMD5(benchmark::State& state) {
  const ModelWriter::SkeletalModel model = Chain(255, 4);
  animation_t entry{};
  entry.type = AT_MD5;
  entry.md5 = std::make_unique<MD5Animation>();
  R_ReadMD5Animation(ModelWriter::WriteMd5Anim(model, model.animations[0]).c_str(), "bend",
                     *entry.md5);
  Measure(state, [&] {
    R_BuildSkeleton(skeleton, entry, 1, 2, 0.3f, false);
    benchmark::DoNotOptimize(skeleton);
  });
}
BENCHMARK(BM_BuildSkeletonMD5);

// The same work over flat arrays: lerp three values, rebuild two w, normalise and slerp.
void BM_PlainMD5Loop(benchmark::State& state) {
  constexpr int kBones = 255;
  std::vector<float> start(6 * kBones), end(6 * kBones);
  for (int i = 0; i < 6 * kBones; i++) {
    start[i] = 0.1f * std::sin(0.37f * i);
    end[i] = 0.1f * std::cos(0.21f * i);
  }
  std::vector<transform_t> out(kBones);
  for (auto _ : state) {
    for (int i = 0; i < kBones; i++) {
      const float* a = &start[6 * i];
      const float* b = &end[6 * i];
      for (int k = 0; k < 3; k++) out[i].trans[k] = a[k] + (b[k] - a[k]) * 0.3f;
      quat_t qa = {a[3], a[4], a[5], 0}, qb = {b[3], b[4], b[5], 0};
      for (float* q : {qa, qb}) {
        const float sum = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
        q[3] = sum > 1 ? 0 : -std::sqrt(1 - sum);
        QuatNormalize(q);
      }
      R_SkeletonSlerp(qa, qb, 0.3f, out[i].rot);
      out[i].scale = 1;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainMD5Loop);

void BM_BuildSkeletonIQM(benchmark::State& state) {
  const std::string file = ModelWriter::WriteIqm(Chain(256, 4));
  const auto iqm =
      R_ReadIQModel({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, "bend.iqm");
  animation_t entry{};
  entry.type = AT_IQM;
  entry.iqm = &iqm->anims[0];
  Measure(state, [&] {
    R_BuildSkeleton(skeleton, entry, 1, 2, 0.3f, false);
    benchmark::DoNotOptimize(skeleton);
  });
}
BENCHMARK(BM_BuildSkeletonIQM);

// Two weighted accumulations and a normalisation per bone over flat arrays: the work of an IQM
// build and of a blend.
void BM_PlainAccumulateLoop(benchmark::State& state) {
  constexpr int kBones = 256;
  std::vector<transform_t> a(kBones), b(kBones), out(kBones);
  for (int i = 0; i < kBones; i++) {
    a[i] = {{0, 0, std::sin(0.01f * i), std::cos(0.01f * i)}, {1, 2, 3}, 1};
    b[i] = {{std::sin(0.02f * i), 0, 0, std::cos(0.02f * i)}, {3, 2, 1}, 1};
  }
  for (auto _ : state) {
    for (int i = 0; i < kBones; i++) {
      transform_t t = {};
      TransformAccumulateWeighted(a[i], 0.7f, t);
      TransformAccumulateWeighted(b[i], 0.3f, t);
      QuatNormalize(t.rot);
      out[i] = t;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainAccumulateLoop);

void BM_BlendSkeleton(benchmark::State& state) {
  skeleton.numBones = other.numBones = 256;
  for (int i = 0; i < 256; i++) {
    skeleton.bones[i].t = {{0, 0, std::sin(0.01f * i), std::cos(0.01f * i)}, {1, 2, 3}, 1};
    other.bones[i].t = {{std::sin(0.02f * i), 0, 0, std::cos(0.02f * i)}, {3, 2, 1}, 1};
  }
  const refSkeleton_t base = skeleton;
  Measure(state, [&] {
    std::memcpy(skeleton.bones, base.bones, sizeof base.bones);
    RE_BlendSkeleton(&skeleton, &other, 0.3f);
    benchmark::DoNotOptimize(skeleton);
  });
}
BENCHMARK(BM_BlendSkeleton);

// 10000 vertexes of four weights on 64 bones, every bone turned and moved a little.
struct SkinnedSurface {
  md5Surface_t surface;
  std::vector<transform_t> bones;

  SkinnedSurface() : bones(64) {
    surface.verts.resize(10000);
    for (std::size_t v = 0; v < surface.verts.size(); v++) {
      md5Vertex_t& vertex = surface.verts[v];
      std::memset(&vertex, 0, sizeof vertex);
      const float f = static_cast<float>(v);
      vertex.position[0] = std::sin(f);
      vertex.position[1] = std::cos(f);
      vertex.position[2] = 0.001f * f;
      vertex.normal[2] = vertex.tangent[0] = vertex.binormal[1] = 1;
      vertex.numWeights = 4;
      for (int j = 0; j < 4; j++) {
        vertex.boneIndexes[j] = static_cast<int>((v + 17 * j) % bones.size());
        vertex.boneWeights[j] = 0.25f;
      }
    }
    for (std::size_t b = 0; b < bones.size(); b++) {
      const float angle = 0.05f * b;
      bones[b] = {{0, std::sin(angle), 0, std::cos(angle)}, {0.1f * b, 0, 1}, 1};
    }
  }
};

// Argument 1: positions only, as a shadow batch skips the tangents.
void BM_SkinMD5Surface(benchmark::State& state) {
  static SkinnedSurface input;
  std::vector<float> positions(3 * input.surface.verts.size());
  std::vector<int16_t> qtangents(4 * input.surface.verts.size());
  const bool skipTangents = state.range(0) != 0;
  Measure(state, [&] {
    R_SkinMD5Surface(input.surface, input.bones.data(), skipTangents, positions.data(),
                     qtangents.data());
    benchmark::DoNotOptimize(positions.data());
  });
}
BENCHMARK(BM_SkinMD5Surface)->Arg(0)->Arg(1);

void BM_PlainWeightedTransformLoop(benchmark::State& state) {
  static SkinnedSurface input;
  std::vector<float> positions(3 * input.surface.verts.size());
  for (auto _ : state) {
    for (std::size_t v = 0; v < input.surface.verts.size(); v++) {
      const md5Vertex_t& vertex = input.surface.verts[v];
      float* out = &positions[3 * v];
      VectorClear(out);
      for (int j = 0; j < 4; j++) {
        vec3_t placed;
        TransformPoint(input.bones[vertex.boneIndexes[j]], vertex.position, placed);
        VectorMA(out, vertex.boneWeights[j], placed, out);
      }
    }
    benchmark::DoNotOptimize(positions.data());
  }
}
BENCHMARK(BM_PlainWeightedTransformLoop);

}  // namespace
