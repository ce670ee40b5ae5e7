// Connection challenges: random tokens handed out by "getchallenge" and used up by a connection
// or a secure remote command from the same host. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/network/NetAddress.h"

class ChallengeManager {
 public:
  using Clock = std::chrono::steady_clock;

  // A new challenge for the host of from, as lower-case hexadecimal.
  std::string Generate(const netadr_t& from);
  // True when text names a live challenge issued to that host; the challenge is used up.
  bool Match(const netadr_t& from, const std::string& text, Clock::duration* age = nullptr);
  // Forgets every expired challenge.
  void Cleanup();
  // Forgets every challenge (the server shuts down).
  void Clear();

 private:
  struct Challenge {
    Clock::time_point created;
    Clock::duration timeout;
    std::vector<uint8_t> bytes;
    netadr_t address;  // ports zeroed: only the host counts
  };
  std::deque<Challenge> challenges_;
};

// The process-wide store.
ChallengeManager& SV_Challenges();
