/*
 * Writes one package with large, small, packed and empty members, some carrying a wrong CRC, and
 * reads each back whole. Good members must return their exact bytes, and damaged ones an error and
 * no data.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::Crc;
using FsTest::kRegularMode;

// The same size and seed give the same bytes, and the values vary along the data so that misplaced
// pieces would show.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u + seed) >> 13);
  return data;
}

class LargeMembers : public FsTest::FilesystemTest {};

// Stored members are read straight from the package and checked as they arrive; from a few MiB on
// the check runs beside the reads.
TEST_F(LargeMembers, StoredMembersAreCheckedWhileRead) {
  // The odd sizes make the last piece read a partial one. The first is above the few MiB
  // mentioned, the second well below.
  const std::string large = Pattern((9 << 20) + 12345, 1);
  const std::string small = Pattern(300001, 2);
  // Flipping one bit of the right CRC, the lowest for the large member and the highest for the
  // small one, must be enough to fail.
  FsTest::WriteZip(HomePak("big_1.cvk"),
                   {{"large.bin", large},
                    {"large-bad.bin", large, kRegularMode, false, Crc(large) ^ 1},
                    {"small.bin", small},
                    {"small-bad.bin", small, kRegularMode, false, Crc(small) ^ 0x80000000u},
                    {"packed.bin", large, kRegularMode, true},
                    {"empty.bin", ""}});
  FS::RefreshPaks();
  std::error_code err;
  Load("big", err);
  ASSERT_FALSE(err) << err.message();

  struct Case {
    const char* name;
    const std::string* expected;  // null: a CRC error
  };
  const std::string empty;
  const Case cases[] = {{"large.bin", &large},  {"large-bad.bin", nullptr},
                        {"small.bin", &small},  {"small-bad.bin", nullptr},
                        {"packed.bin", &large}, {"empty.bin", &empty}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The same err serves every case, so a good member read after a bad one must clear it.
    std::string contents = FS::PakPath::ReadFile(test.name, err);
    if (test.expected) {
      EXPECT_FALSE(err) << err.message();
      // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
      EXPECT_TRUE(contents == *test.expected);
    } else {
      EXPECT_EQ(err, std::error_code(-105, FS::minizip_category()));
      EXPECT_TRUE(contents.empty());
    }
  }
}

}  // namespace
