// Building a glyph block of 256 code points (rendering, packing, the pages turned into RGBA as
// their upload does) against FreeType rendering the same glyphs alone. Goal: at most 1.5 times.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/Zone.h"
#include "engine/renderer/fonts/GlyphPacking.h"
#include "engine/renderer/fonts/tests/FreeTypeFace.h"

namespace {

constexpr int kPointSize = 24;

// DejaVu Sans at 24 points.
class Face : public FontTest::FreeTypeFace {
 public:
  Face() : FreeTypeFace(CORVEX_DEJAVU_SANS, kPointSize) {}
};

class RGBASink final : public GlyphPageSink {
 public:
  RGBASink() : rgba_(std::size_t(kGlyphPageSize) * kGlyphPageSize * 4) {}
  void Upload(const GlyphPage& page) override {
    R_GlyphPageToRGBA(page.coverage, R_GlyphPageHeight(page.usedHeight), rgba_.data());
    benchmark::DoNotOptimize(rgba_.data());
  }

 private:
  std::vector<std::uint8_t> rgba_;
};

void BM_BuildGlyphBlock(benchmark::State& state) {
  Face face;
  RGBASink sink;
  for (auto _ : state) {
    std::unique_ptr<glyph_t, ZoneFree> records(R_PackGlyphBlock(face.Get(), 0, sink));
    benchmark::DoNotOptimize(records.get());
  }
}
BENCHMARK(BM_BuildGlyphBlock)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRendersTheBlock(benchmark::State& state) {
  Face face;
  for (auto _ : state) {
    for (int slot = 0; slot < 256; ++slot) {
      const FT_UInt index = FT_Get_Char_Index(face.Get(), FT_ULong(slot == 0 ? 0xFFFD : slot));
      if (index == 0 || FT_Load_Glyph(face.Get(), index, FT_LOAD_DEFAULT) != 0) continue;
      FT_Render_Glyph(face.Get()->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face.Get()->glyph->bitmap.buffer);
    }
  }
}
BENCHMARK(BM_FreeTypeRendersTheBlock)->Unit(benchmark::kMillisecond);

}  // namespace
