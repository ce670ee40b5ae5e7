// A log target for tests: keeps every line it is given, or refuses them on request.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace TestSupport {

class CaptureTarget : public Log::Target {
 public:
  explicit CaptureTarget(Log::TargetSlot slot = Log::GRAPHICAL) : slot_(slot) {
    Log::RegisterTarget(slot_, this);
  }
  ~CaptureTarget() override { Log::RegisterTarget(slot_, nullptr); }

  bool Process(const std::vector<std::string>& batch) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_) return false;
    lines_.insert(lines_.end(), batch.begin(), batch.end());
    return true;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Whether any kept line contains text, and how many do.
  bool Contains(const std::string& text) { return CountContaining(text) > 0; }
  int CountContaining(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::ranges::count_if(
        lines_, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  void SetRefuse(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
  }

 private:
  Log::TargetSlot slot_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool refuse_ = false;
};

}  // namespace TestSupport
