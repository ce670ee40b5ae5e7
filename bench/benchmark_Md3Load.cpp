// Reading a 500-frame model of 2000 vertexes and making its buffer data; the per-frame tangent
// pass is most of the cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "ModelDescription.h"
#include "engine/renderer/models/mdv/Md3Vertexes.h"

namespace {

// Generates an animated grid, writes it as an MD3 file in memory, then parses that file and builds
// its vertex data in each iteration. Generation happens once before the loop and isn't timed, and
// no disk access is involved.
constexpr int kFrames = 500;
constexpr int kColumns = 50;
constexpr int kRows = 40;  // 2000 vertexes

// A waving sheet: a grid of quads whose heights move with the frame.
std::string WavingSheet() {
  ModelWriter::ModelDescription model;
  model.frames = kFrames;
  ModelWriter::Surface sheet{"sheet", "models/sheet", {}, {}};
  for (int row = 0; row < kRows; row++)
    for (int column = 0; column < kColumns; column++) {
      ModelWriter::Vertex vertex{
          static_cast<float>(column) / kColumns, static_cast<float>(row) / kRows, {}};
      // Each vertex carries one position per frame, a million positions in all. Only the height
      // changes with the frame.
      for (int f = 0; f < kFrames; f++)
        vertex.positions.push_back(
            {column * 4.0f, row * 4.0f, 8.0f * std::sin(0.3f * column + 0.05f * f)});
      sheet.vertices.push_back(std::move(vertex));
    }
  for (int row = 0; row + 1 < kRows; row++)
    for (int column = 0; column + 1 < kColumns; column++) {
      const int corner = row * kColumns + column;
      // Two triangles per cell with the same winding. The first cell gives 0, 51, 1 and 0, 50, 51;
      // the whole sheet has 39 × 49 × 2 = 3822.
      sheet.triangles.push_back({corner, corner + kColumns + 1, corner + 1});
      sheet.triangles.push_back({corner, corner + kColumns, corner + kColumns + 1});
    }
  model.surfaces.push_back(std::move(sheet));
  return ModelWriter::WriteMd3(model);
}

void BM_Md3Load(benchmark::State& state) {
  const std::string file = WavingSheet();
  // Only a view of the string, which must outlive the loop.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  for (auto _ : state) {
    // Fresh objects each time, so every iteration pays for its own allocations.
    md3Level_t level;
    if (R_ReadMD3(bytes, "models/sheet.md3", level) != md3Read_t::OK) {
      state.SkipWithError("the model was refused");
      return;
    }
    md3VertexData_t data;
    R_MD3VertexData(level.surfaces[0], level.numFrames, data);
    benchmark::DoNotOptimize(data.qtangents.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_Md3Load)->Unit(benchmark::kMillisecond);

}  // namespace
