/*
 * Tests the report functions directly on a fixed message and memory map, then runs the real
 * crash_server program against a small engine made from a lambda. CrashMessage supplies the
 * message for both kinds of test. In the process tests Start builds the processes, WaitStatus
 * collects how the server ended, and the files left in the TempDir show what it wrote. Because the
 * server ends the way its engine does, the lambda's return value arrives in the test as the
 * server's exit code.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/crashserver/CrashReport.h"

namespace {

namespace fs = std::filesystem;
using CrashProtocol::Message;

// Covers the cases LocateAddress has to tell apart: one file mapped twice at different offsets, a
// path with a blank in it, a mapping without a path, and a line that does not parse.
const char kMemoryMap[] =
    "00010000-00020000 r-xp 00000000 08:01 1234       /opt/brindlemarch/corvex\n"
    "00020000-00030000 rw-p 00010000 08:01 1234       /opt/brindlemarch/corvex\n"
    "b6e00000-b6f00000 r-xp 00002000 08:01 99         /lib/libc.so.6 (deleted)\n"
    "bef00000-bef21000 rw-p 00000000 00:00 0          [stack]\n"
    "c0000000-c0001000 rw-p 00000000 00:00 0\n"
    "garbage line\n";

// The positive code makes the report show the fault address. The first frame lies in the first
// mapping of kMemoryMap, the second in none.
Message CrashMessage() {
  Message message{};
  std::memcpy(message.magic, CrashProtocol::kMagic, sizeof(message.magic));
  message.signal = SIGSEGV;
  message.code = 1;
  message.thread = 4321;
  message.faultAddress = 0x1234;
  message.frameCount = 2;
  message.frames[0] = 0x10abc;
  message.frames[1] = 0x99999999;
  return message;
}

TEST(CrashReport, FramesAreLocatedInTheMemoryMap) {
  // The cases include the first address of a mapping and the first one after it. For 0x2fffe the
  // second mapping applies: 0x2fffe - 0x20000 + 0x10000 = 0x1fffe.
  struct Case {
    std::uint64_t address;
    std::string location;
  } cases[] = {
      {0x10000, "/opt/brindlemarch/corvex+0x0"},
      {0x2fffe, "/opt/brindlemarch/corvex+0x1fffe"},
      {0xb6e00010, "/lib/libc.so.6 (deleted)+0x2010"},
      {0xbef20000, "[stack]+0x20000"},
      {0xc0000004, "[anonymous]+0x4"},
      {0x30000, "?"},
      {0, "?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CrashServer::LocateAddress(c.address, kMemoryMap), c.location);
  // A line that breaks off after the dash has no end address and is skipped.
  EXPECT_EQ(CrashServer::LocateAddress(0x10000, "10000-"), "?");
  EXPECT_EQ(CrashServer::LocateAddress(0x10000, ""), "?");
}

TEST(CrashReport, ReportText) {
  std::string report = CrashServer::FormatReport(CrashMessage(), 77, kMemoryMap, 0);
  // Searching backwards from position 0 can only match at the very start. The expected text stops
  // at the bracket because the signal's name comes from the C library.
  EXPECT_EQ(report.rfind("Brindlemarch crash report\n"
                         "Time: 1970-01-01 00:00:00 UTC\n"
                         "Process: 77\n"
                         "Thread: 4321\n"
                         "Signal: 11 (",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find("Signal code: 1\nFault address: 0x00001234\nBacktrace:\n"
                        "  #0 0x00010abc /opt/brindlemarch/corvex+0xabc\n"
                        "  #1 0x99999999 ?\n"
                        "Memory map:\n" +
                        std::string(kMemoryMap)),
            std::string::npos)
      << report;
  // A code that is not positive means that a process sent the signal, so the address in the
  // message must not be shown.
  Message sent = CrashMessage();
  sent.code = -6;  // SI_TKILL
  EXPECT_NE(
      CrashServer::FormatReport(sent, 77, "", 0).find("\nFault address: none (signal was sent)\n"),
      std::string::npos);
}

TEST(CrashReport, OnlyWholeMessagesAreTaken) {
  Message message = CrashMessage();
  Message parsed;
  EXPECT_TRUE(CrashServer::ParseMessage(&message, sizeof(message), parsed));
  EXPECT_EQ(parsed.faultAddress, 0x1234u);
  EXPECT_FALSE(CrashServer::ParseMessage(&message, sizeof(message) - 1, parsed));
  // The two counts just outside the accepted range, which includes 0 and kMaxFrames.
  for (int count : {-1, CrashProtocol::kMaxFrames + 1}) {
    Message bad = CrashMessage();
    bad.frameCount = count;
    EXPECT_FALSE(CrashServer::ParseMessage(&bad, sizeof(bad), parsed)) << count;
  }
  Message wrongMagic = CrashMessage();
  // A single differing byte of the magic is enough to refuse a message.
  wrongMagic.magic[7] = '2';
  EXPECT_FALSE(CrashServer::ParseMessage(&wrongMagic, sizeof(wrongMagic), parsed));
}

// Owns a new directory and deletes it with its contents at the end of the test. The tests wait for
// the server before that, so it never writes into a deleted directory.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/corvex-crash-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern must be a writable array.
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& Path() const { return path_; }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path_)) files.push_back(entry.path());
    return files;
  }

 private:
  std::string path_;
};

// The structure the engine sets up: the crash server (the test's child) with the engine as its
// own child, joined by a socket pair. The engine here runs engineMain and exits with its result;
// before it starts, the test itself sends a forged report, which must not be trusted.
template <typename EngineMain>
pid_t Start(const std::string& directory, EngineMain engineMain) {
  // ends[0] belongs to the engine and ends[1] to the server.
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  int on = 1;
  // Set before anything is sent, so that the forged message carries its sender's credentials as
  // well.
  setsockopt(ends[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  Message forged = CrashMessage();
  // Differs from the 4321 of the real message, so that a report shows which of the two it came
  // from.
  forged.thread = 1;
  EXPECT_EQ(send(ends[0], &forged, sizeof(forged), 0), ssize_t(sizeof(forged)));
  pid_t server = fork();
  if (server == 0) {
    pid_t engine = fork();
    if (engine == 0) {
      close(ends[1]);
      _exit(engineMain(ends[0]));
    }
    // The server must not hold the engine's end, or it would never see that end close.
    close(ends[0]);
    // The pair was created close-on-exec; clearing the flag lets this descriptor survive execvp.
    fcntl(ends[1], F_SETFD, 0);
    std::vector<std::string> words;
    // The emulator setting may hold a command with arguments, or be empty and add no words.
    std::istringstream emulator(CORVEX_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(CORVEX_BINARY_DIR "/crash_server");
    words.push_back(std::to_string(ends[1]));
    words.push_back(directory);
    words.push_back(std::to_string(engine));
    // The pointers are taken only after the last push_back, since a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; 127 differs from every result the tests expect.
    _exit(127);
  }
  close(ends[0]);
  close(ends[1]);
  return server;
}

int WaitStatus(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

TEST(CrashServerProcess, WritesTheReportOfItsEngineOnly) {
  TempDir directory;
  pid_t server = Start(directory.Path(), [](int engineEnd) {
    // A message of the wrong size first: ignored, and no answer.
    char junk[3] = {1, 2, 3};
    send(engineEnd, junk, sizeof(junk), 0);
    Message message = CrashMessage();
    send(engineEnd, &message, sizeof(message), 0);
    pollfd reply{engineEnd, POLLIN, 0};
    char answer = 0;
    // The result tells the failures apart: 9 for no answer within 20 seconds, 8 for a wrong byte,
    // 7 for the acknowledgement.
    if (poll(&reply, 1, 20000) != 1 || recv(engineEnd, &answer, 1, 0) != 1) return 9;
    return answer == CrashProtocol::kAcknowledgement ? 7 : 8;
  });
  int status = WaitStatus(server);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  std::vector<fs::path> files = directory.Files();
  // Three messages reached the server, the forged one, the junk and the real one, and only the
  // last may leave a file.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("crash-", 0), 0u);
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(files[0]);
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_NE(report.str().find("Thread: 4321\n"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find("Fault address: 0x00001234\n"), std::string::npos);
  // The memory map is the engine's own.
  EXPECT_NE(report.str().find("[stack]"), std::string::npos);
}

TEST(CrashServerProcess, PassesTerminationOnAndEndsLikeItsEngine) {
  TempDir directory;
  // The engine dies of SIGUSR1 when it is asked to terminate: only a forwarded SIGTERM and a
  // server that dies the same way give SIGUSR1 here.
  pid_t server = Start(directory.Path(), [](int) {
    // The handler restores the default action of SIGUSR1 before raising it, so that the signal
    // ends the process.
    signal(SIGTERM, [](int) {
      signal(SIGUSR1, SIG_DFL);
      raise(SIGUSR1);
    });
    // A signal mask is inherited through fork, so a signal blocked in the test runner would
    // otherwise stay pending here.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    for (;;) pause();
    return 0;
  });
  // Give the server time to take over its signals.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(server, SIGTERM);
  int status = WaitStatus(server);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  // The forged message was waiting in this run too, so an empty directory also shows that it was
  // refused.
  EXPECT_TRUE(directory.Files().empty());
}

TEST(CrashServerProcess, RefusesBadArguments) {
  // In order: no arguments, a descriptor that is no number, a process number below the minimum of
  // 1, and one argument too many.
  for (const char* args : {"", "x /tmp 1", "3 /tmp 0", "3 /tmp 1 extra"}) {
    std::string command = std::string(CORVEX_EMULATOR) + " " CORVEX_BINARY_DIR "/crash_server " +
                          args + " 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}

}  // namespace
