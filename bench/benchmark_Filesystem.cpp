/*
 * Times three jobs of the file system: listing thousands of pak files, loading one pak with many
 * members, and reading one large stored member against the same bytes in a plain file. The
 * benchmarks share one fixture tree, built on the first request and outside the timed loops. The
 * loaded paks are state shared through FS::PakPath, so the benchmarks that load a pak also unload
 * it.
 */
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

constexpr int kScannedPaks = 3000;
constexpr int kScanDirectories = 30;
constexpr int kPakMembers = 20000;
constexpr std::size_t kLargeMemberSize = std::size_t(64) << 20;

// A directory tree under the system's temporary directory, removed at exit.
class Scratch {
 public:
  Scratch() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of our own.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-fsbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~Scratch() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

// The data is borrowed and must outlive the WriteZip call; this lets 20000 members share one
// string.
struct Member {
  std::string name;
  const std::string* data;
};

void WriteZip(const std::string& path, const std::vector<Member>& members) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) std::abort();
  for (const Member& member : members) {
    zip_fileinfo info{};
    // Stored, not compressed.
    if (zipOpenNewFileInZip64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                              0, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip, member.data->data(), unsigned(member.data->size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      std::abort();
    }
  }
  // Closing writes the zip's central directory, without which the archive can't be read, so a
  // failure here is as fatal as a failed write.
  if (zipClose(zip, nullptr) != ZIP_OK) std::abort();
}

// One home path whose "pkg/" holds every fixture; made on first use.
struct Fixture {
  Scratch scratch;
  std::string largeData;

  Fixture() {
    Cvar::SetValue("logs.level.fs", "warning");
    Cvar::SetValue("logs.level.default", "warning");
    const std::string pkg = scratch / "home/pkg";

    // Empty files are enough for the scan, which only reads names.
    for (int i = 0; i < kScannedPaks; ++i) {
      // For example, i = 31 gives "scan/dir1/pak31_1.3.cvk"; each directory gets 100 of the 3000
      // files.
      std::string path =
          Str::Format("%s/scan/dir%d/pak%d_1.%d.cvk", pkg, i % kScanDirectories, i, i % 7);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path, std::ios::binary);
    }

    const std::string small = "some member data";
    std::vector<Member> members;
    for (int i = 0; i < kPakMembers; ++i) {
      // The running number keeps every name distinct, which the size check in
      // BM_LoadPakWith20000Members relies on.
      members.push_back({Str::Format("dir%d/file%d.txt", i % 100, i), &small});
    }
    WriteZip(pkg + "/many_1.cvk", members);

    largeData.resize(kLargeMemberSize);
    // The product is taken before the shift, and the cast keeps its low byte: i = 1 gives 0x9E, i
    // = 2 gives 0x3C.
    for (std::size_t i = 0; i < largeData.size(); ++i) largeData[i] = char(i * 2654435761u >> 24);
    WriteZip(pkg + "/large_1.cvk", {{"large.bin", &largeData}});
    std::ofstream(scratch / "plain.bin", std::ios::binary) << largeData;

    std::filesystem::create_directories(scratch / "lib");
    // Comes after the paks are written, because the load and read benchmarks look theirs up
    // without a refresh.
    FS::Initialize(scratch / "home", scratch / "lib", {pkg});
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ScanSearchPaths(benchmark::State& state) {
  GetFixture();
  for (auto _ : state) {
    FS::RefreshPaks();
    benchmark::DoNotOptimize(FS::GetAvailablePaks().data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(FS::GetAvailablePaks().size()));
}
BENCHMARK(BM_ScanSearchPaths)->Unit(benchmark::kMillisecond);

void BM_LoadPakWith20000Members(benchmark::State& state) {
  GetFixture();
  const FS::PakInfo pak = *FS::FindPak("many");
  for (auto _ : state) {
    FS::PakPath::LoadPak(pak, std::nullopt, "", true);
    // The check and the unloading stay out of the measured time; unloading lets each iteration
    // start from an empty file map.
    state.PauseTiming();
    if (FS::PakPath::GetFileMap().size() != std::size_t(kPakMembers)) std::abort();
    FS::PakPath::UnloadAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPakMembers);
}
BENCHMARK(BM_LoadPakWith20000Members)->Unit(benchmark::kMillisecond);

// Reads the stored member whole and the same bytes from a plain file; the counter
// "speedVsPlainRead" is the plain read's time over the packaged read's (goal: at least 0.8).
void BM_ReadStoredMember64MiB(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  FS::PakPath::UnloadAll();
  FS::PakPath::LoadPak(*FS::FindPak("large"), std::nullopt, "", false);
  const std::string plainPath = fixture.scratch / "plain.bin";
  using Clock = std::chrono::steady_clock;
  double pakSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::string packaged = FS::PakPath::ReadFile("large.bin");
    auto middle = Clock::now();
    std::string plain = FS::RawPath::OpenFile(plainPath, FS::OpenMode::MODE_READ).ReadAll();
    auto end = Clock::now();
    // Checked after the last clock reading; both strings also live to the end of the iteration, so
    // freeing them isn't timed.
    if (packaged.size() != kLargeMemberSize || plain.size() != kLargeMemberSize) std::abort();
    double pak = std::chrono::duration<double>(middle - start).count();
    pakSeconds += pak;
    plainSeconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(pak);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kLargeMemberSize));
  // Summed over all iterations: 20 ms plain against 25 ms packaged gives 0.8.
  state.counters["speedVsPlainRead"] = plainSeconds / pakSeconds;
  FS::PakPath::UnloadAll();
}
// Manual time makes the reported figure the packaged read alone, as passed to SetIterationTime.
BENCHMARK(BM_ReadStoredMember64MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
