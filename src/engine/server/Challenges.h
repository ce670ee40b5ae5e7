// Connection challenges: random tokens handed out by "getchallenge" and used up by a connection
// or a secure remote command from the same host. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/Cvar.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Protocol.h"

// The longest challenge, in bytes, whose "challengeResponse" reply (header, reply word, two hex
// digits a byte) still fits in one packet.
constexpr unsigned kMaxChallengeLength =
    (Net::kMaxMessageLength - 4 - (sizeof("challengeResponse ") - 1)) / 2;

// Seconds a challenge stays valid; read when it is issued.
extern Cvar::Range<Cvar::Cvar<int>> sv_challengeTimeout;

class ChallengeManager {
 public:
  using Clock = std::chrono::steady_clock;

  // A new challenge for the host of from, as lower-case hexadecimal.
  std::string Generate(const netadr_t& from);
  // True when text (hexadecimal, either case) names a live challenge issued to that host, on
  // whatever port; the challenge is used up. age receives the time since its issue.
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
