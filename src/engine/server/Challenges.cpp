/*
 * Issues random challenges and later checks that a host returns one it was given. Generate()
 * stores the raw bytes with the host and the issue time and hands out their hexadecimal form;
 * Match() decodes the reply, looks for the same bytes and host, and removes the entry so that it
 * works once. Both drop expired entries first, so no timer is needed. The deque stays in order of
 * issue, which makes its front the oldest.
 */
#include "engine/server/Challenges.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/core/Random.h"
#include "engine/core/String.h"

Cvar::Range<Cvar::Cvar<int>> sv_challengeTimeout("server.challenge.timeout",
                                                 "Timeout (in seconds) of a challenge", Cvar::NONE,
                                                 5, 1, std::numeric_limits<int>::max());

namespace {

// A longer challenge could never be answered: its reply would not fit in a packet.
Cvar::Range<Cvar::Cvar<unsigned int>> sv_challengeLength(
    "server.challenge.length",
    "Length in bytes of the challenge data (The hexadecimal representation will be twice as long)",
    Cvar::NONE, 8, 1, kMaxChallengeLength);
Cvar::Range<Cvar::Cvar<unsigned int>> sv_challengeCount(
    "server.challenge.count", "Maximum number of active challenges kept in memory", Cvar::NONE,
    1024, 1, 67108863);

// Clears the ports so that a challenge requested from one port can be answered from another. Both
// the stored address and the probe in Match() go through here, or they would not compare equal.
netadr_t HostOnly(netadr_t address) {
  address.port = 0;
  address.port4 = 0;
  address.port6 = 0;
  return address;
}

// Gives nothing for an odd length or a character that is not a hex digit. "3f" gives the single
// byte 0x3f, made of 3 << 4 | 15.
std::optional<std::vector<uint8_t>> DecodeHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = Str::HexCharToDigit(text[i]);
    int low = Str::HexCharToDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(uint8_t(high << 4 | low));
  }
  return bytes;
}

}  // namespace

ChallengeManager& SV_Challenges() {
  static ChallengeManager manager;
  return manager;
}

std::string ChallengeManager::Generate(const netadr_t& from) {
  std::vector<uint8_t> bytes(sv_challengeLength.Get());
  Sys::GenRandomBytes(bytes.data(), bytes.size());
  Clock::time_point now = Clock::now();
  Cleanup();
  // A loop rather than one removal, so that lowering the count takes effect at once.
  while (challenges_.size() >= sv_challengeCount.Get()) challenges_.pop_front();

  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += Str::HexDigitToChar(byte >> 4);
    text += Str::HexDigitToChar(byte);
  }
  // The timeout is stored with the entry, so changing the cvar later does not affect challenges
  // already out. bytes is moved from here, so the text has to be built before this.
  challenges_.push_back(
      {now, std::chrono::seconds(sv_challengeTimeout.Get()), std::move(bytes), HostOnly(from)});
  return text;
}

bool ChallengeManager::Match(const netadr_t& from, const std::string& text, Clock::duration* age) {
  std::optional<std::vector<uint8_t>> bytes = DecodeHex(text);
  if (!bytes) return false;
  netadr_t probe = HostOnly(from);
  Cleanup();
  auto found = std::find_if(challenges_.begin(), challenges_.end(), [&](const Challenge& c) {
    return c.bytes == *bytes && NET_CompareAdr(c.address, probe);
  });
  if (found == challenges_.end()) return false;
  // Must come before the erase, which invalidates found.
  if (age != nullptr) *age = Clock::now() - found->created;
  challenges_.erase(found);
  return true;
}

void ChallengeManager::Cleanup() {
  Clock::time_point now = Clock::now();
  std::erase_if(challenges_, [&](const Challenge& c) { return c.created + c.timeout < now; });
}

void ChallengeManager::Clear() { challenges_.clear(); }
