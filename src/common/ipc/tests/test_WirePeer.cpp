// The transport against an independent implementation of the wire format in Python.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ipc/Channel.h"
#include "common/ipc/SharedMemory.h"
#include "common/ipc/tests/IpcTestSupport.h"

// POSIX leaves it to the program to declare this; posix_spawn needs it to pass the environment on.
extern char** environ;

namespace {

using ProbeMsg = IPC::SyncMessage<
    IPC::Message<IPC::Id(3, 1), uint32_t, std::string, int64_t, bool, std::optional<uint32_t>,
                 std::vector<uint32_t>, std::vector<uint8_t>, IPC::Descriptor, IPC::Descriptor>,
    IPC::Reply<std::string, bool, std::vector<uint8_t>, IPC::Descriptor, IPC::Descriptor>>;

// Starts the peer with the module end as its descriptor 3.
pid_t SpawnPeer(int moduleFd) {
  constexpr int kPeerFd = 3;
  // Owns the duplicate, if one is made, until the spawn is over.
  IPC::UniqueFd moved;
  // Duplicating descriptor 3 onto itself with plain dup2 does nothing and would leave a
  // close-on-exec flag set. Moving it to 10 or above first makes the later dup2 a real one, which
  // clears the flag on the copy.
  if (moduleFd == kPeerFd) {
    moved.Reset(fcntl(moduleFd, F_DUPFD_CLOEXEC, 10));
    moduleFd = moved.Get();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, moduleFd, kPeerFd);
  // argv takes pointers to writable characters, so the paths are held in local strings.
  std::string python = CORVEX_PYTHON;
  std::string script = CORVEX_SOURCE_DIR "/src/common/ipc/tests/wire_peer.py";
  char* argv[] = {python.data(), script.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not report through errno. On failure pid
  // can stay -1, which the caller rejects.
  int error = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << std::strerror(error);
  return pid;
}

TEST(WirePeer, AnIndependentPeerReadsAndWritesTheSameFormat) {
  if (std::string(CORVEX_PYTHON).empty()) GTEST_SKIP() << "no Python interpreter";
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  engineEnd.SetReceiveTimeout(std::chrono::seconds(30));
  pid_t pid = SpawnPeer(moduleEnd.Fd());
  ASSERT_GT(pid, 0);
  // The peer has its own copy by now; keeping this one would hide the peer's exit from the engine
  // end.
  moduleEnd.Close();

  IPC::SharedMemory memory = IPC::SharedMemory::Map(IPC::SharedMemory::Create(65536), 65536);
  std::memcpy(memory.Base(), "engine text", 11);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  IPC::UniqueFd pipeRead(pipeFds[0]);
  IPC::Descriptor pipeWrite{IPC::UniqueFd(pipeFds[1]), IPC::kOtherDescriptorTag, 0, 0};
  // A Descriptor owns what it holds, so it gets a duplicate while memory keeps its own descriptor.
  IPC::Descriptor shared{IPC::UniqueFd(dup(memory.Fd())), IPC::kSharedMemoryTag, 65536, 0};
  std::vector<uint8_t> bytes(6000);
  // A period of 251 does not line up with powers of two, so a block that was lost or shifted would
  // not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);

  IPC::Channel channel;
  channel.Reset(std::move(engineEnd));
  auto [text, flag, payload, answer, file] = channel.SendSyncMessage<ProbeMsg>(
      [](uint32_t id, IPC::Reader&) { Sys::Drop("unexpected message %x", id); }, 7u,
      std::string("hello wire"), int64_t(-5), true, std::optional<uint32_t>(99),
      std::vector<uint32_t>{1, 2, 3}, bytes, shared, pipeWrite);

  int status = 0;
  // Waiting for the exit first means the peer has finished writing to the memory and the pipe
  // before either is examined.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
  EXPECT_EQ(std::string(static_cast<char*>(memory.Base()) + 100, 6), "python");
  char piped[4];
  ASSERT_EQ(read(pipeRead.Get(), piped, 4), 4);
  EXPECT_EQ(std::string(piped, 4), "pipe");

  EXPECT_EQ(text, "ü reply");
  EXPECT_TRUE(flag);
  ASSERT_EQ(payload.size(), 10240u);
  // 257 % 256 is 1, while the pattern sent above would have 257 % 251 = 6 at this index, so this
  // is not an echo.
  EXPECT_EQ(payload[257], 1);
  EXPECT_EQ(answer.tag, IPC::kSharedMemoryTag);
  IPC::SharedMemory answered = IPC::SharedMemory::Map(std::move(answer.fd), answer.size);
  EXPECT_STREQ(static_cast<char*>(answered.Base()), "from the peer");
  EXPECT_EQ(file.tag, IPC::kHostFileTag);
  EXPECT_EQ(file.mode, 0644u);
  // Close-on-exec belongs to a descriptor and not to the open file, so the receiving side has to
  // set it.
  EXPECT_TRUE(TestSupport::IsCloseOnExec(file.fd.Get()));
}

}  // namespace
