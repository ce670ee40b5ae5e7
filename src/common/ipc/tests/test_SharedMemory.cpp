/*
 * Checks the life of a shared memory object: Create returns an owned descriptor with no name left
 * in /dev/shm, Map takes it over together with a claimed size, and Close releases mapping and
 * descriptor. Failures of Map are expected as drops, and descriptor leaks are found by comparing
 * the lowest free descriptor before and after. LinkedObjects counts leftovers by a name prefix
 * that holds the process id.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/SharedMemory.h"
#include "common/ipc/Socket.h"
#include "common/ipc/Writer.h"
#include "common/ipc/tests/IpcTestSupport.h"

namespace {

using TestSupport::ExpectDrop;

// The dot after the process id matters for prefix matching: without it, process 12 would also
// count the objects of process 123.
std::string NamePrefix() { return "google-nacl-shm--" + std::to_string(getpid()) + "."; }

// Names of this process's objects that are still linked in /dev/shm.
std::vector<std::string> LinkedObjects() {
  std::vector<std::string> names;
  DIR* dir = opendir("/dev/shm");
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (std::string(entry->d_name).rfind(NamePrefix(), 0) == 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// A size of zero gives an invalid descriptor and no drop, so callers of Create have to test Valid.
TEST(SharedMemory, ZeroSizeIsRefused) { EXPECT_FALSE(IPC::SharedMemory::Create(0).Valid()); }

TEST(SharedMemory, ObjectsAreAnonymousCloseOnExecAndSized) {
  // 12345 is not a multiple of the page size, so the size check below would notice rounding.
  IPC::UniqueFd fd = IPC::SharedMemory::Create(12345);
  ASSERT_TRUE(fd.Valid());
  EXPECT_TRUE(TestSupport::IsCloseOnExec(fd.Get()));
  EXPECT_TRUE(LinkedObjects().empty());
  struct stat info;
  ASSERT_EQ(fstat(fd.Get(), &info), 0);
  EXPECT_EQ(info.st_size, 12345);
}

TEST(SharedMemory, NameClashTakesTheNextName) {
  // Occupy the names this process would use next; Create must step over them, not reuse them.
  std::vector<std::string> occupied;
  // Inode numbers identify the objects themselves, so reuse is noticed even though the new object
  // has no name to compare.
  std::vector<ino_t> occupiedInodes;
  for (int i = 1; i <= 64; ++i) {
    std::string name = "/" + NamePrefix() + std::to_string(i);
    // O_EXCL makes the call fail if the name exists, so success proves that this test made the
    // object.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    ASSERT_GE(fd, 0) << name;
    struct stat info;
    fstat(fd, &info);
    occupiedInodes.push_back(info.st_ino);
    close(fd);
    occupied.push_back(name);
  }
  IPC::UniqueFd fd = IPC::SharedMemory::Create(4096);
  // Results are gathered first and checked after the unlinking, so the names are gone whatever the
  // outcome.
  bool fresh = fd.Valid();
  if (fresh) {
    struct stat info;
    fstat(fd.Get(), &info);
    for (ino_t inode : occupiedInodes) fresh = fresh && info.st_ino != inode;
  }
  // More than 64 would mean the new object stayed linked, fewer that Create removed a name it did
  // not own.
  std::size_t survivors = LinkedObjects().size();
  for (const std::string& name : occupied) shm_unlink(name.c_str());
  EXPECT_TRUE(fresh);
  EXPECT_EQ(survivors, occupied.size());
}

TEST(SharedMemory, MappingIsSharedWithAnotherProcess) {
  auto [engine, module] = IPC::Socket::CreatePair();
  IPC::SharedMemory memory = IPC::SharedMemory::Map(IPC::SharedMemory::Create(65536), 65536);
  std::memset(memory.Base(), 0, memory.Size());

  // The init captures rename the structured bindings, which C++17 does not let a lambda capture
  // directly.
  auto child = TestSupport::ChildProcess::Fork([&, &module = module, &engine = engine] {
    engine.Close();
    IPC::Reader reader;
    module.ReceiveMessage(reader);
    IPC::Descriptor handle = reader.ReadHandle();
    if (handle.tag != IPC::kSharedMemoryTag || handle.size != 65536) return 1;
    IPC::SharedMemory mapped = IPC::SharedMemory::Map(std::move(handle.fd), handle.size);
    // Offset 65000 lies in the last 4096-byte page of the 65536, so the far end has to be mapped
    // too; the 21 bytes with the terminator still fit.
    std::strcpy(static_cast<char*>(mapped.Base()) + 65000, "written by the child");
    return 0;
  });
  module.Close();
  IPC::Writer writer;
  writer.Write<uint32_t>(1);
  writer.WriteHandle(memory.Ref());
  engine.SendMessage(writer);
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_STREQ(static_cast<char*>(memory.Base()) + 65000, "written by the child");
}

TEST(SharedMemory, MapChecksTheRealSizeOfTheObject) {
  // A failed Map must close the descriptor it was given; one leaked below would move this number.
  const int baseline = TestSupport::LowestFreeFd();
  ExpectDrop([] { (void)IPC::SharedMemory::Map(IPC::SharedMemory::Create(4096), 8192); },
             "IPC: Failed to map shared memory object of size 8192: the object holds only 4096 "
             "bytes");
  ExpectDrop([] { (void)IPC::SharedMemory::Map(IPC::SharedMemory::Create(4096), 0); },
             "IPC: Failed to map shared memory object of size 0: Invalid argument");
  // A pipe has a descriptor but reports size 0, so it is refused by the same size check.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[1]);
  ExpectDrop([&] { (void)IPC::SharedMemory::Map(IPC::UniqueFd(fds[0]), 4096); },
             "IPC: Failed to map shared memory object of size 4096: the object holds only 0 bytes");
  EXPECT_EQ(TestSupport::LowestFreeFd(), baseline);

  // A larger object than claimed is mapped only as far as claimed.
  IPC::SharedMemory memory = IPC::SharedMemory::Map(IPC::SharedMemory::Create(8192), 4096);
  EXPECT_EQ(memory.Size(), 4096u);
}

TEST(SharedMemory, CloseUnmapsAndCloses) {
  IPC::SharedMemory memory = IPC::SharedMemory::Map(IPC::SharedMemory::Create(4096), 4096);
  int fd = memory.Fd();
  IPC::SharedMemory moved = std::move(memory);
  // The move leaves the source without a descriptor, so only one object closes it.
  EXPECT_EQ(memory.Fd(), -1);
  moved.Close();
  EXPECT_FALSE(TestSupport::IsOpenFd(fd));
  EXPECT_EQ(moved.Base(), nullptr);
}

}  // namespace
