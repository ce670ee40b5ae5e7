// Programs of ours run on a terminal for the console tests: on a pseudo-terminal whose raw output
// the test reads, or in a detached tmux session whose screen the test reads back.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

constexpr int kTerminalTimeoutMs = 30000;

// The words of CORVEX_EMULATOR followed by the program and its arguments.
inline std::vector<std::string> ProgramCommand(const std::string& program,
                                               const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::istringstream emulator(CORVEX_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(std::string(CORVEX_BINARY_DIR) + "/" + program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

inline std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A child on the slave side of a new pseudo-terminal (80 x 24).
class PtyProcess {
 public:
  PtyProcess(const std::vector<std::string>& command, const std::vector<std::string>& env) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~PtyProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  int Master() const { return master_; }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // Reads until needle appears after the output already consumed by earlier waits; the output up
  // to the end of needle counts as consumed. False on timeout.
  bool WaitFor(const std::string& needle, int timeoutMs = kTerminalTimeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::size_t found = output_.find(needle, consumed_);
      if (found != std::string::npos) {
        consumed_ = found + needle.size();
        return true;
      }
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                         deadline - std::chrono::steady_clock::now())
                         .count());
      if (left <= 0 || !ReadSome(left)) return false;
    }
  }

  // Everything read so far.
  const std::string& Output() const { return output_; }

  int WaitExit() {
    int status = -1;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return status;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof(buffer));
    if (got <= 0) return false;
    output_.append(buffer, std::size_t(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
  std::size_t consumed_ = 0;
};

// A detached tmux session of its own server, 80 x 24, running one command.
class TmuxSession {
 public:
  explicit TmuxSession(const std::vector<std::string>& command) {
    static int counter = 0;
    server_ = "corvex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    statusFile_ = "/tmp/" + server_ + ".status";
    std::string line;
    for (const std::string& word : command) line += ShellQuote(word) + " ";
    line += "; echo $? > " + statusFile_;
    Tmux("-f /dev/null new-session -d -x 80 -y 24 -s probe " + ShellQuote(line) +
         " \\; set-option -t probe remain-on-exit on");
  }
  ~TmuxSession() {
    Tmux("kill-server");
    std::remove(statusFile_.c_str());
  }

  std::string Tmux(const std::string& arguments) {
    std::string command = "tmux -L " + server_ + " " + arguments + " 2>&1";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      std::array<char, 4096> buffer;
      std::size_t got;
      while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
      pclose(pipe);
    }
    return out;
  }

  // Keys in tmux's send-keys notation ("Enter", "C-t", "PPage").
  void Keys(const std::string& keys) { Tmux("send-keys -t probe " + keys); }
  // Text typed as it is.
  void Type(const std::string& text) { Tmux("send-keys -t probe -l " + ShellQuote(text)); }

  std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    std::istringstream text(Tmux("capture-pane -p -t probe"));
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    rows.resize(24);
    return rows;
  }

  // Polls the screen until the condition holds. False on timeout.
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& condition,
                     int timeoutMs = kTerminalTimeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The command's exit status followed by a newline once it has ended, else "".
  std::string ExitStatus() {
    std::string text;
    if (std::FILE* file = std::fopen(statusFile_.c_str(), "r")) {
      char buffer[32];
      if (std::fgets(buffer, sizeof(buffer), file)) text = buffer;
      std::fclose(file);
    }
    return text;
  }

 private:
  std::string server_;
  std::string statusFile_;
};

}  // namespace TestSupport
