// The engine run as a real process for the start-up tests: its own home path and temporary
// directory, standard input at its end, and its output collected in a file the test reads.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

constexpr int kEngineTimeoutMs = 60000;

// A directory of its own under /tmp (short paths: the singleton socket's name must fit).
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/cvx-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileLoggedEngine {
 public:
  // Runs corvex with args; environment entries ("NAME=value") are added to the test's own.
  FileLoggedEngine(const std::string& outputFile, const std::vector<std::string>& args,
                const std::vector<std::string>& env)
      : outputFile_(outputFile) {
    std::vector<std::string> words;
    std::istringstream emulator(CORVEX_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(CORVEX_BINARY_DIR "/corvex");
    words.insert(words.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
      std::freopen("/dev/null", "r", stdin);
      std::freopen(outputFile.c_str(), "a", stdout);
      dup2(STDOUT_FILENO, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~FileLoggedEngine() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  FileLoggedEngine(const FileLoggedEngine&) = delete;
  FileLoggedEngine& operator=(const FileLoggedEngine&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Output() const { return ReadWholeFile(outputFile_); }

  // Polls the output until it holds text. False on timeout or when the process ended first.
  bool WaitForOutput(const std::string& text, int timeoutMs = kEngineTimeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      if (ended_) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The wait status once the process has ended.
  int Wait() {
    if (!ended_) {
      waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    return status_;
  }

  // The exit status, or -1 for an end by signal.
  int ExitStatus() {
    int status = Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string outputFile_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace TestSupport
