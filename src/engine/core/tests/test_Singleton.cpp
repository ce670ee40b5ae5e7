// One instance per home path, with real engine processes: forwarding, takeover of what a killed
// instance left, and refusal of socket directories that are not private.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "engine/core/Md5.h"
#include "engine/core/tests/FileLoggedEngine.h"

namespace {

using TestSupport::FileLoggedEngine;
using TestSupport::ScratchDir;
using Strings = std::vector<std::string>;

// Printed once initialization is over. Tests wait for it before they rely on a running instance,
// and its absence from a start's output shows that the start ended early.
const char kReady[] = "--- Common Initialization Complete ---";

// The fixed options come first and the test's own commands last. The home path has to be the same
// string that SocketDirectoryName hashes.
Strings EngineArgs(const std::string& home, const Strings& commands) {
  Strings args{"-nocrashhandler", "-set", "common.pedanticShutdown", "1", "-homepath", home};
  args.insert(args.end(), commands.begin(), commands.end());
  return args;
}

// The digest is 32 hex digits plus the terminator, hence 33 bytes. It covers the exact bytes of
// the path, so another spelling of the same directory would give another name.
std::string SocketDirectoryName(const std::string& home) {
  char digest[33] = "";
  Com_MD5HexString(home.data(), home.size(), digest, sizeof(digest));
  return std::string(".brindlemarch-") + digest;
}

// Uses lstat so that a link is reported itself, not its target. A path that cannot be read gives
// 0, which the exact comparisons with 0700 and 0600 reject.
mode_t Mode(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A link counts as existing even when its target is gone, because lstat does not follow it.
bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Gives a test its own home and temporary directory, so that its engine processes meet each other
// but not those of other tests. The members are initialized in the order declared: home and tmp
// need scratch, and socketDirectory needs both.
class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(tmp);
  }

  // A start of the engine in the test's home and temporary directory.
  std::unique_ptr<FileLoggedEngine> Start(const std::string& name, const Strings& commands,
                                       const std::string& homePath = "") {
    // An empty homePath selects the fixture's home. The current value of tmp is passed as TMPDIR,
    // so a test can change it before calling. The name also names the log file, so starts within a
    // test use different ones.
    return std::make_unique<FileLoggedEngine>(scratch / (name + ".log"),
                                           EngineArgs(homePath.empty() ? home : homePath, commands),
                                           Strings{"TMPDIR=" + tmp});
  }

  ScratchDir scratch;
  std::string home = scratch / "home";
  std::string tmp = scratch / "t";
  // Worked out once at construction: assigning to tmp later does not change it.
  std::string socketDirectory = tmp + "/" + SocketDirectoryName(home);
};

TEST_F(SingletonTest, LaterStartsForwardTheirCommands) {
  auto running = Start("running", {});
  ASSERT_TRUE(running->WaitForOutput(kReady)) << running->Output();
  EXPECT_EQ(Mode(socketDirectory), 0700u);
  EXPECT_EQ(Mode(socketDirectory + "/socket") & 0077, 0u);
  EXPECT_EQ(Mode(home + "/lock"), 0600u);

  // The semicolon must arrive as part of the text: the running instance is expected to print
  // "second;line" on one line instead of running "line" as a command.
  auto forwarding = Start("forwarding", {"+echo", "forwarded hello", "+echo", "second;line"});
  EXPECT_EQ(forwarding->ExitStatus(), 0);
  EXPECT_NE(forwarding->Output().find("Existing instance found\nForwarding commands to existing "
                                      "instance\n"),
            std::string::npos)
      << forwarding->Output();
  // A start that forwards must exit before it finishes initialization.
  EXPECT_EQ(forwarding->Output().find(kReady), std::string::npos);
  EXPECT_TRUE(running->WaitForOutput("forwarded hello \nsecond;line \n")) << running->Output();

  auto empty = Start("empty", {});
  EXPECT_EQ(empty->ExitStatus(), 0);
  EXPECT_NE(empty->Output().find("Existing instance found\nNo commands given, exiting...\n"),
            std::string::npos)
      << empty->Output();

  // Another home path is another instance, side by side.
  std::string otherHome = scratch / "other";
  std::filesystem::create_directory(otherHome);
  auto other = Start("other", {"+echo", "other running"}, otherHome);
  EXPECT_TRUE(other->WaitForOutput("other running")) << other->Output();

  // The quit commands are themselves forwarded, one to each home path, and both long-running
  // instances must then end with status 0.
  EXPECT_EQ(Start("quit", {"+quit"})->ExitStatus(), 0);
  EXPECT_EQ(Start("quitOther", {"+quit"}, otherHome)->ExitStatus(), 0);
  EXPECT_EQ(running->ExitStatus(), 0);
  EXPECT_EQ(other->ExitStatus(), 0);
  // An orderly exit removes the socket directory and the lock file, unlike the killed instance in
  // a later test.
  EXPECT_FALSE(Exists(socketDirectory));
  EXPECT_FALSE(Exists(home + "/lock"));
}

// A raw connection to the running instance's socket.
int ConnectTo(const std::string& path) {
  // The caller owns the returned descriptor and closes it. The zeroed address and the copy length
  // of one less than the array keep the path terminated.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

TEST_F(SingletonTest, StalledAndOversizedForwardsDoNotBlockLaterOnes) {
  auto running = Start("running", {});
  ASSERT_TRUE(running->WaitForOutput(kReady)) << running->Output();
  // This connection sends nothing and stays open until the later start has been served, so an
  // instance that waited for it would fail the test.
  int stalled = ConnectTo(socketDirectory + "/socket");
  int oversized = ConnectTo(socketDirectory + "/socket");
  std::string flood(100000, 'x');
  // MSG_NOSIGNAL turns a connection closed by the engine into an error result; otherwise SIGPIPE
  // would end the test process. The 100000 bytes are well over the limit of 65536 named in the
  // message below.
  EXPECT_EQ(send(oversized, flood.data(), flood.size(), MSG_NOSIGNAL), ssize_t(flood.size()));
  close(oversized);

  auto later = Start("later", {"+echo", "got through"});
  EXPECT_EQ(later->ExitStatus(), 0);
  EXPECT_TRUE(running->WaitForOutput("got through")) << running->Output();
  EXPECT_NE(running->Output().find("forwarded commands longer than 65536 bytes, ignored"),
            std::string::npos)
      << running->Output();
  // No part of the flood may reach the log, not even a shortened one.
  EXPECT_EQ(running->Output().find("xxxx"), std::string::npos);
  close(stalled);
  EXPECT_EQ(Start("quit", {"+quit"})->ExitStatus(), 0);
  EXPECT_EQ(running->ExitStatus(), 0);
}

TEST_F(SingletonTest, WhatAKilledInstanceLeftIsTakenOver) {
  auto killed = Start("killed", {});
  ASSERT_TRUE(killed->WaitForOutput(kReady)) << killed->Output();
  // SIGKILL cannot be handled, so the instance gets no chance to remove its socket. Waiting for
  // the process before the next start makes sure that nobody is listening any more.
  kill(killed->Pid(), SIGKILL);
  killed->Wait();
  ASSERT_TRUE(Exists(socketDirectory + "/socket"));

  auto next = Start("next", {"+echo", "took over", "+quit"});
  EXPECT_EQ(next->ExitStatus(), 0);
  // Connecting to a socket file without a listener gives "Connection refused". The new start must
  // report that and then run its own commands instead of forwarding them.
  EXPECT_NE(next->Output().find("Could not connect to existing instance: Connection refused"),
            std::string::npos)
      << next->Output();
  EXPECT_NE(next->Output().find("took over"), std::string::npos);
  EXPECT_FALSE(Exists(socketDirectory));
}

TEST_F(SingletonTest, SocketDirectoriesThatAreNotPrivateAreRefused) {
  struct Case {
    const char* name;
    // Puts something unacceptable at the path where the engine expects its socket directory.
    std::function<void(const std::string&)> make;
  };
  // The link's target is a directory with owner-only permissions, so that the refusal comes from
  // the link and not from the mode of what it points to.
  std::string elsewhere = scratch / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
  std::vector<Case> cases = {
      {"open to others", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
      {"a link", [&](const std::string& path) { symlink(elsewhere.c_str(), path.c_str()); }},
  };
  // Giving a directory to another user needs root, so this case is left out for ordinary users.
  if (geteuid() == 0) {
    cases.push_back({"another user's", [](const std::string& path) {
                       mkdir(path.c_str(), 0700);
                       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const Case& c : cases) {
    c.make(socketDirectory);
    auto refused = Start("refused", {"+quit"});
    EXPECT_EQ(refused->ExitStatus(), 1) << c.name;
    EXPECT_NE(
        refused->Output().find("Refusing singleton socket directory \"" + socketDirectory + "\""),
        std::string::npos)
        << c.name << "\n"
        << refused->Output();
    // The refused start must not have created its socket through the link.
    EXPECT_FALSE(Exists(elsewhere + "/socket")) << c.name;
    // Removes the link itself, not its target, and frees the path for the next case.
    std::filesystem::remove(socketDirectory);
  }
}

TEST_F(SingletonTest, ASocketNameTooLongStopsTheStart) {
  // The name after TMPDIR adds a slash, 14 characters of prefix and 32 of digest. With the 100
  // here that makes at least 147, more than the 108 bytes of sun_path on Linux. tmp has to change
  // before Start, which reads it.
  tmp = scratch / std::string(100, 'x');
  std::filesystem::create_directory(tmp);
  auto refused = Start("long", {"+quit"});
  EXPECT_EQ(refused->ExitStatus(), 1);
  EXPECT_NE(refused->Output().find("is too long. Try configuring a shorter $TMPDIR"),
            std::string::npos)
      << refused->Output();
}

}  // namespace
