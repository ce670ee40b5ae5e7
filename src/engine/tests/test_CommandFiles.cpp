// Hostile command files against the real executable: each stays within a bound of memory and of
// log, and the engine goes on to quit normally.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filesystem/ExecCommands.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::EngineResult;
using TestSupport::ReadFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFileLimit = std::size_t(Cmd::kMaxCommandFileSize);
// What one hostile file may cost the engine at most, above what a plain start and quit takes
// (the window, the GL driver and the audio device have their own cost).
constexpr long long kMemoryGoal = 100 * kMiB;
constexpr std::size_t kLogGoal = kMiB;

std::string Refused(const std::string& name) {
  return "couldn't exec '" + name + "': command files may hold at most " +
         std::to_string(kFileLimit) + " bytes";
}

// Writes count bytes of fill, then tail, a piece at a time.
void WriteFilled(const std::string& path, char fill, std::size_t count,
                 std::string_view tail = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::string piece(kMiB, fill);
  for (std::size_t left = count; left > 0;) {
    std::size_t now = std::min(left, piece.size());
    out.write(piece.data(), std::streamsize(now));
    left -= now;
  }
  out << tail;
}

// A member of megabytes MiB of NUL bytes, deflated. Each MiB is compressed on its own (a full flush
// ends it), so one compressed MiB repeated is the whole stream and even a huge member is quick to
// write.
void WriteNulMember(zipFile zip, const char* name, std::size_t megabytes) {
  const std::string zeros(kMiB, '\0');
  z_stream stream{};
  ASSERT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  auto deflatePart = [&](const std::string& input, int flush) {
    std::string output(deflateBound(&stream, uLong(input.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());
    deflate(&stream, flush);
    output.resize(output.size() - stream.avail_out);
    return output;
  };
  const std::string block = deflatePart(zeros, Z_FULL_FLUSH);
  const std::string end = deflatePart("", Z_FINISH);
  deflateEnd(&stream);

  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(kMiB));
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t i = 0; i < megabytes; ++i) crc = crc32_combine(crc, blockCrc, z_off_t(kMiB));

  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip2_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 1, 1),
            ZIP_OK);
  for (std::size_t i = 0; i < megabytes; ++i) {
    ASSERT_EQ(zipWriteInFileInZip(zip, block.data(), unsigned(block.size())), ZIP_OK);
  }
  ASSERT_EQ(zipWriteInFileInZip(zip, end.data(), unsigned(end.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZipRaw64(zip, ZPOS64_T(megabytes * kMiB), crc), ZIP_OK);
}

void WriteMember(zipFile zip, const char* name, const std::string& data) {
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), unsigned(data.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
}

long long BaselinePeak() {
  static const long long peak = EngineProcess({.args = {"+quit"}}).Wait().peakResidentBytes;
  return peak;
}

// Runs the engine on files that prepare writes, checks that it stayed within the goals and quit
// normally, and returns what it logged.
EngineResult RunWithinGoals(std::vector<std::string> args,
                            std::function<void(const std::string&)> prepare) {
  args.emplace_back("+quit");
  EngineProcess engine({.args = std::move(args), .prepareHome = std::move(prepare)});
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err.substr(0, 4096);
  EXPECT_GT(result.peakResidentBytes, 0);
  if (TestSupport::kPeakMemoryIsTheEngines) {
    EXPECT_LT(result.peakResidentBytes, BaselinePeak() + kMemoryGoal);
  }
  EXPECT_LT(result.err.size(), kLogGoal);
  EXPECT_LT(ReadFile(engine.HomePath() + "/corvex.log").size(), kLogGoal);
  EXPECT_NE(result.err.find("Quitting"), std::string::npos);
  return result;
}

TEST(CommandFiles, PackagedConfigOfNulBytes) {
  EngineResult result = RunWithinGoals(
      {"-set", "fs_extrapaks", "nulcfg", "+preset", "nul.cfg", "+preset", "-q", "short.cfg"},
      [](const std::string& home) {
        std::filesystem::create_directories(home + "/pkg");
        zipFile zip = zipOpen64((home + "/pkg/nulcfg_1.cvk").c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        WriteNulMember(zip, "nul.cfg", 900);
        WriteMember(zip, "short.cfg", std::string("echo before\0echo after\n", 23));
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
      });
  EXPECT_NE(result.err.find(Refused("nul.cfg")), std::string::npos) << result.err;
  // A file that fits runs up to its first NUL byte.
  EXPECT_NE(result.err.find("'short.cfg' holds a NUL byte after 11 bytes"), std::string::npos);
  EXPECT_NE(result.err.find("\nbefore \n"), std::string::npos);
  EXPECT_EQ(result.err.find("\nafter \n"), std::string::npos);
}

TEST(CommandFiles, ConfigOfOneLongLine) {
  EngineResult result =
      RunWithinGoals({"+exec", "line.cfg", "+exec", "-q", "fits.cfg"}, [](const std::string& home) {
        WriteFilled(home + "/config/line.cfg", 'a', 100 * kMiB);
        WriteFilled(home + "/config/fits.cfg", 'b', kFileLimit - 1, "\n");
      });
  EXPECT_NE(result.err.find(Refused("line.cfg")), std::string::npos) << result.err;
  // The line that fits runs, and its echo in the log is cut.
  const std::string unknown = "Unknown command \"" + std::string(100, 'b');
  std::size_t at = result.err.find(unknown);
  ASSERT_NE(at, std::string::npos);
  std::size_t lineEnd = result.err.find('\n', at);
  EXPECT_LT(lineEnd - at, std::size_t{20000});
  EXPECT_NE(result.err.substr(at, lineEnd - at).find(" more bytes]"), std::string::npos);
}

TEST(CommandFiles, ConfigOfEmptyCommands) {
  EngineResult result = RunWithinGoals(
      {"+exec", "semicolons.cfg", "+exec", "-q", "fits.cfg"}, [](const std::string& home) {
        WriteFilled(home + "/config/semicolons.cfg", ';', 10 * kMiB);
        WriteFilled(home + "/config/fits.cfg", ';', kFileLimit - 64, "echo survived");
      });
  EXPECT_NE(result.err.find(Refused("semicolons.cfg")), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("\nsurvived \n"), std::string::npos);
}

}  // namespace
