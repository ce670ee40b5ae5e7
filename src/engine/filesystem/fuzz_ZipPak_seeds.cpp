// The seed corpus of fuzz_ZipPak: packages written by the filesystem tests' zip writer, stored and
// deflated, with directories, symbolic links, a package list and a member whose CRC-32 is wrong.
#include <string>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/tests/ZipWriter.h"

int main(int argc, char** argv) {
  using FsTest::ZipMember;
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const std::string text(300, 'x');
  const std::vector<std::pair<std::string, std::vector<ZipMember>>> seeds = {
      {"stored.cvk", {{"a.txt", "a"}, {"scripts/b.cfg", "set b 1\n"}}},
      {"deflated.cvk", {{"maps/arena.ent", text, FsTest::kRegularMode, true}, {"c.txt", "c"}}},
      {"directories.cvk", {{"dir/", ""}, {"dir/sub/", ""}, {"dir/sub/file.txt", "inside"}}},
      {"links.cvk",
       {{"target.txt", "target"},
        FsTest::Link("link.txt", "target.txt"),
        FsTest::Link("chain.txt", "link.txt"),
        FsTest::Link("loop.txt", "loop.txt")}},
      {"lists.cvk", {{"DEPS", "base 1.0\n"}, {"DELETED", "base old.cfg\n"}, {"new.cfg", "n"}}},
      {"wrong_crc.cvk", {{"bad.txt", "data", FsTest::kRegularMode, false, 0x1234u}}},
  };
  for (const auto& [name, members] : seeds) {
    if (!FsTest::WriteZipFile(directory + "/" + name, members)) return 1;
  }
  return 0;
}
