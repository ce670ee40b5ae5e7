// The reflection probes' saved index without GL or files: what the writer puts in it, and the
// reader taking it back only when it was written for the same map, settings and grid and holds a
// whole, well-formed line where each value belongs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/world/CubeProbeCache.h"
#include "engine/renderer/world/tests/CubeProbeIndexFixture.h"

namespace {

using CubeProbeFixture::kKey;

const std::string kWritten =
    "0 10 20 30 40 50\n"
    "8 256\n"
    "2 1 1 2\n"
    "1.500000 -2.250000 3.000000\n"
    "100.000000 200.000000 -300.125000\n"
    "1\n"
    "2\n";

// Changes the first match only, and from has to occur: with npos as position, replace throws
// std::out_of_range, so a pattern that no longer fits kWritten fails the test and does not pass
// the text on unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(CubeProbeCache, TheWriterPutsOneValueGroupALineAndTheReaderTakesItBack) {
  EXPECT_EQ(CubeProbeFixture::SampleIndex(), kWritten);
  TestSupport::CaptureTarget capture;
  const auto index = R_ReadCubeProbeIndex(kWritten, kKey, "grid");
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->origins.size(), 2u);
  EXPECT_EQ(index->origins[0], (std::array<float, 3>{1.5f, -2.25f, 3}));
  EXPECT_EQ(index->origins[1], (std::array<float, 3>{100, 200, -300.125f}));
  EXPECT_EQ(index->cells, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(capture.Lines().empty());

  // Carriage returns are dropped from every line.
  const auto fromCrlf =
      R_ReadCubeProbeIndex(CubeProbeFixture::WithCarriageReturns(kWritten), kKey, "grid");
  ASSERT_TRUE(fromCrlf.has_value());
  EXPECT_EQ(fromCrlf->origins, index->origins);
  EXPECT_EQ(fromCrlf->cells, index->cells);

  // No probe but probe 0: every cell may only name it.
  const CubeProbeGridKey flat{"1 2 3 4 5", 32, 64, {1, 1, 1}};
  const cubemapProbe_t origin[] = {{{0, 0, 0}, nullptr}};
  const std::uint32_t zero[] = {0};
  const std::string alone = R_WriteCubeProbeIndex(flat, origin, zero);
  EXPECT_EQ(alone, "0 1 2 3 4 5\n32 64\n1 1 1 0\n0\n");
  const auto fromAlone = R_ReadCubeProbeIndex(alone, flat, "grid");
  ASSERT_TRUE(fromAlone.has_value());
  EXPECT_TRUE(fromAlone->origins.empty());
  EXPECT_EQ(fromAlone->cells, (std::vector<std::uint32_t>{0}));
}

// The second "grid" is the name these tests pass to the reader. Lines count from 1.
std::string MalformedAt(int line) {
  return "Saved cube probe grid grid is malformed at line " + std::to_string(line);
}
// For a line that is missing or lacks its line end, while MalformedAt is for one that is there but
// can't be read as what belongs in its place.
std::string EndsBefore(int line) {
  return "Saved cube probe grid grid ends before line " + std::to_string(line);
}

TEST(CubeProbeCache, AnIndexThatDoesNotFitIsRefusedWithItsNotice) {
  struct Case {
    const char* what;
    std::string text;
    std::string notice;
  };
  // Both prefixes stop where the saved values begin, so each case adds only what its changed text
  // should be reported as.
  const std::string version =
      "Saved cube probe version or BSP header doesn't match the current one (current: version: 0, "
      "header: 10 20 30 40 50; saved: ";
  const std::string parameters =
      "Saved cube probe parameters don't match current ones (current: size: 8, spacing: 256; "
      "saved: ";
  const std::vector<Case> cases = {
      {"another version", Replaced(kWritten, "0 10", "1 10"), version + "version: 1"},
      {"another map", Replaced(kWritten, "0 10 20", "0 10 21"),
       version + "version: 0, header: 10 21 30 40 50)"},
      {"another size", Replaced(kWritten, "8 256", "16 256"),
       parameters + "size: 16, spacing: 256)"},
      {"another spacing", Replaced(kWritten, "8 256", "8 128"),
       parameters + "size: 8, spacing: 128)"},
      {"other dims", Replaced(kWritten, "2 1 1 2", "1 2 1 2"),
       "Saved cube probe grid dimensions don't match current ones (current: 2 1 1; saved: 1 2 1)"},
      {"a cell past the probes", Replaced(kWritten, "1\n2\n", "1\n3\n"),
       "Saved cube probe grid grid gives cell 1 probe 3 of 2"},
      {"more probes than lines", Replaced(kWritten, "2 1 1 2", "2 1 1 4000000000"), MalformedAt(6)},
      {"empty", "", EndsBefore(1)},
      {"cut after the origins", kWritten.substr(0, kWritten.find("\n1\n") + 1), EndsBefore(6)},
      {"a torn last line", kWritten.substr(0, kWritten.size() - 1), EndsBefore(7)},
      {"a version word", Replaced(kWritten, "0 10", "zero 10"), MalformedAt(1)},
      {"no header", "0\n8 256\n", MalformedAt(1)},
      {"one parameter", Replaced(kWritten, "8 256", "8"), MalformedAt(2)},
      {"a negative dim", Replaced(kWritten, "2 1 1 2", "2 -1 1 2"), MalformedAt(3)},
      {"a two-value origin", Replaced(kWritten, "1.500000 -2.250000 3.000000", "1.5 -2.25"),
       MalformedAt(4)},
      {"a NaN origin", Replaced(kWritten, "1.500000 -2.250000", "nan -2.250000"), MalformedAt(4)},
      {"a doubled space", Replaced(kWritten, "100.000000 200", "100.000000  200"), MalformedAt(5)},
      {"a negative cell", Replaced(kWritten, "1\n2\n", "-1\n2\n"), MalformedAt(6)},
      {"a cell with a sign", Replaced(kWritten, "1\n2\n", "+1\n2\n"), MalformedAt(6)},
      {"an extra line", kWritten + "0\n", MalformedAt(8)},
  };
  // The same notice for several cases is not a repeat to hold back.
  Log::Suppression().enabled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that a notice from an earlier one can't satisfy the check.
    TestSupport::CaptureTarget capture;
    EXPECT_FALSE(R_ReadCubeProbeIndex(c.text, kKey, "grid").has_value());
    EXPECT_TRUE(capture.Contains(c.notice)) << testing::PrintToString(capture.Lines());
  }
  // The switch is shared by the whole process, so it is put back for later tests. The loop uses
  // EXPECT and not ASSERT, which would return from the test on a failure and skip this line.
  Log::Suppression().enabled = true;
}

}  // namespace
