// Helpers for the transport tests: configuring the sockets from cvars, waiting for datagrams,
// and child processes (our helper program, danted, ip) with their standard output on a pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"
#include "engine/network/UdpSockets.h"

extern char** environ;

namespace NetTest {

// The same notices recur from test to test; repeat suppression would hide them from the captures.
inline const bool kLogSuppressionOff = (Log::Suppression().enabled.store(false), true);

// A log capture that starts empty: lines still pending from before it was installed are delivered
// to it and forgotten first.
class FreshCapture : public TestSupport::CaptureTarget {
 public:
  FreshCapture() {
    Log::DispatchToTargets("", 1 << Log::GRAPHICAL);
    Clear();
  }
};

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPacketWait{3000};

using Settings = std::map<std::string, std::string>;

// Sets the cvars and (re)configures the sockets; the destructor closes them again and puts the
// cvars back to the values the tests start from.
class ScopedNetwork {
 public:
  explicit ScopedNetwork(const Settings& settings = {}) {
    Settings all = {{"net_enabled", "3"}, {"net_port", "0"},         {"net_port6", "0"},
                    {"sv_running", "0"},  {"net_socksEnabled", "0"}, {"net_ip", "0.0.0.0"},
                    {"net_ip6", "::"}};
    for (auto& [name, value] : settings) all[name] = value;
    for (auto& [name, value] : all) Cvar_Set(name.c_str(), value.c_str());
    NET_Config(true);
  }
  ~ScopedNetwork() { NET_Config(false); }
  ScopedNetwork(const ScopedNetwork&) = delete;
  ScopedNetwork& operator=(const ScopedNetwork&) = delete;
};

inline int CurrentPort() { return int(Cvar_VariableValue("net_currentPort")); }
inline int CurrentPort6() { return int(Cvar_VariableValue("net_currentPort6")); }

inline netadr_t Address(const std::string& text) {
  netadr_t address{};
  NET_StringToAdr(text.c_str(), &address, NA_BAD);
  return address;
}

// The engine's own IPv4 socket on loopback.
inline netadr_t SelfIpv4() { return Address("127.0.0.1:" + std::to_string(CurrentPort())); }

// A message over storage of its own.
struct Packet {
  explicit Packet(int capacity = Net::kMaxMessageLength) : storage(size_t(capacity)) {
    MSG_Init(&msg, storage.data(), capacity);
  }
  std::string Text(int offset = 0) const {
    return std::string(reinterpret_cast<const char*>(storage.data()) + offset,
                       size_t(std::max(msg.cursize - offset, 0)));
  }
  std::vector<uint8_t> storage;
  msg_t msg;
  netadr_t from{};
};

// Polls NET_GetPacket until a datagram arrives or the wait is over.
inline bool ReceiveWithin(Packet& packet, std::chrono::milliseconds wait = kPacketWait) {
  auto deadline = Clock::now() + wait;
  do {
    if (NET_GetPacket(&packet.from, &packet.msg)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (Clock::now() < deadline);
  return false;
}

// The words of CORVEX_EMULATOR, to go in front of a program of ours.
inline std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  std::istringstream in(CORVEX_EMULATOR);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline std::string PeerProgram() {
  return std::string(CORVEX_BINARY_DIR) + "/src/engine/network/net_transport_peer";
}

// The helper program's command line, behind the emulator when there is one.
inline std::vector<std::string> PeerCommand(std::vector<std::string> args) {
  std::vector<std::string> command = EmulatorWords();
  command.push_back(PeerProgram());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// A child process with its standard output on a pipe; killed and reaped if still running when
// destroyed.
class Child {
 public:
  explicit Child(const std::vector<std::string>& command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != -1) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The next line of output without its newline, or nothing at end of output or after the wait.
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    auto deadline = Clock::now() + wait;
    for (;;) {
      size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd entry{out_, POLLIN, 0};
      if (poll(&entry, 1, int(left.count())) <= 0) return std::nullopt;
      char chunk[512];
      long got = read(out_, chunk, sizeof(chunk));
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, size_t(got));
    }
  }

  // The exit status, or -1 when it did not end within the wait (or died of a signal).
  int Wait(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    auto deadline = Clock::now() + wait;
    while (!exited_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  void Terminate() {
    if (pid_ > 0 && !exited_) kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string buffered_;
};

// Runs a command to its end; its exit status (output discarded unless asked for).
inline int Run(const std::vector<std::string>& command, std::string* output = nullptr) {
  Child child(command);
  if (!child.Started()) return -1;
  std::string collected;
  while (auto line = child.ReadLine(std::chrono::seconds(30))) collected += *line + "\n";
  if (output != nullptr) *output = collected;
  return child.Wait(std::chrono::seconds(30));
}

}  // namespace NetTest
