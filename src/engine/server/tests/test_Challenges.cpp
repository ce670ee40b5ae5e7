/*
 * Checks how challenges are issued to an address, matched once and then forgotten through use,
 * count, timeout or Clear. The tests take a text from Generate and hand it to Match, whose success
 * uses the challenge up, so the order of the calls matters. They share one manager and its console
 * variables, which the fixture clears and resets around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "engine/core/CvarRegistry.h"
#include "engine/server/Challenges.h"

namespace {

using namespace std::chrono_literals;

// Numeric addresses in their own family, whatever "net_enabled" an earlier test left.
netadr_t Address(const char* text) {
  // An opening bracket marks IPv6; other text, "loopback" included, is parsed as NA_IP.
  netadr_t address{};
  NET_StringToAdr(text, &address, text[0] == '[' ? NA_IP6 : NA_IP);
  return address;
}

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

class ChallengeTest : public ::testing::Test {
 protected:
  ChallengeTest() { SV_Challenges().Clear(); }
  ~ChallengeTest() override {
    SV_Challenges().Clear();
    // A variable that a test here changes has to be in this list, or its value leaks into later
    // tests.
    for (const char* name :
         {"server.challenge.timeout", "server.challenge.length", "server.challenge.count"}) {
      Cvar_Reset(name);
    }
  }
  ChallengeManager& challenges_ = SV_Challenges();
};

TEST_F(ChallengeTest, DefaultChallengeIsSixteenLowerCaseHexDigits) {
  netadr_t host = Address("203.0.113.7:27960");
  std::string first = challenges_.Generate(host);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{16}"))) << first;
  EXPECT_NE(challenges_.Generate(host), first);

  // The length counts bytes and each byte gives two hex digits: 3 makes 6, and the default 16
  // digits stand for 8 bytes.
  Cvar::SetValue("server.challenge.length", "3");
  EXPECT_EQ(challenges_.Generate(host).size(), 6u);
  // A challenge whose reply would not fit in a packet is refused; the length stays.
  Cvar::SetValue("server.challenge.length", std::to_string(kMaxChallengeLength + 1));
  EXPECT_EQ(Cvar::GetValue("server.challenge.length"), "3");
  Cvar::SetValue("server.challenge.length", std::to_string(kMaxChallengeLength));
  EXPECT_EQ(challenges_.Generate(host).size(), 2 * std::size_t(kMaxChallengeLength));
}

TEST_F(ChallengeTest, MatchesOnceFromAnyPortOfTheSameHost) {
  struct Case {
    const char* issuedTo;
    const char* askedFrom;
    bool upperCase;
    bool matches;
  };
  const Case cases[] = {
      {"203.0.113.7:27960", "203.0.113.7:27960", false, true},
      {"203.0.113.7:27960", "203.0.113.7:5000", false, true},
      {"203.0.113.7:27960", "203.0.113.7:27960", true, true},
      {"[2001:db8::1]:27960", "[2001:db8::1]:1", false, true},
      {"loopback", "loopback", false, true},
      {"203.0.113.7:27960", "203.0.113.8:27960", false, false},
      {"203.0.113.7:27960", "[2001:db8::1]:27960", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.issuedTo) + " -> " + c.askedFrom);
    std::string text = challenges_.Generate(Address(c.issuedTo));
    if (c.upperCase) text = Upper(text);
    // Starts negative so that the check for at least 0 proves that Match filled it in.
    ChallengeManager::Clock::duration age{-1};
    EXPECT_EQ(challenges_.Match(Address(c.askedFrom), text, &age), c.matches);
    if (c.matches) {
      EXPECT_GE(age.count(), 0);
      EXPECT_LT(age, 1s);
      EXPECT_FALSE(challenges_.Match(Address(c.askedFrom), text)) << "used up";
    }
  }
}

TEST_F(ChallengeTest, TextThatDoesNotDecodeNeverMatchesAndUsesNothingUp) {
  netadr_t host = Address("203.0.113.7:27960");
  std::string text = challenges_.Generate(host);
  // In turn: empty, 15 digits, 14 digits, a bad first pair, a bad last digit, one byte too many,
  // and a space for the first digit.
  for (const std::string& bad :
       {std::string(), text.substr(1), text.substr(0, 14), "zz" + text.substr(2),
        text.substr(0, 15) + "g", text + "00", std::string(" ") + text.substr(1)}) {
    EXPECT_FALSE(challenges_.Match(host, bad)) << bad;
  }
  EXPECT_TRUE(challenges_.Match(host, text));
}

TEST_F(ChallengeTest, TheChallengeOverTheCountPushesOutTheOldest) {
  netadr_t host = Address("203.0.113.7:27960");
  std::vector<std::string> issued;
  // Indexes 0 to 1024 are one more than the 1024 held by default, so only index 0 is pushed out.
  for (int i = 0; i < 1025; ++i) issued.push_back(challenges_.Generate(host));
  EXPECT_FALSE(challenges_.Match(host, issued[0]));
  EXPECT_TRUE(challenges_.Match(host, issued[1]));
  EXPECT_TRUE(challenges_.Match(host, issued[1024]));

  // A lowered count holds at once, not one removal per new challenge.
  Cvar::SetValue("server.challenge.count", "2");
  // Indexes 1 and 1024 are used up by now, so 1023 is the newest of the old ones. A count of 2
  // leaves just that and the new challenge.
  std::string newest = challenges_.Generate(host);
  EXPECT_FALSE(challenges_.Match(host, issued[2]));
  EXPECT_TRUE(challenges_.Match(host, issued[1023]));
  EXPECT_TRUE(challenges_.Match(host, newest));
}

TEST_F(ChallengeTest, ChallengesExpireWithTheTimeoutTheyWereIssuedWith) {
  netadr_t host = Address("203.0.113.7:27960");
  Cvar::SetValue("server.challenge.timeout", "1");
  std::string shortLived = challenges_.Generate(host);
  Cvar::SetValue("server.challenge.timeout", "5");
  std::string longLived = challenges_.Generate(host);

  // Past the first timeout of 1 s but well short of 5 s; raising the variable must not prolong the
  // first challenge.
  std::this_thread::sleep_for(1100ms);
  EXPECT_FALSE(challenges_.Match(host, shortLived));
  EXPECT_TRUE(challenges_.Match(host, longLived));
}

TEST_F(ChallengeTest, ClearForgetsEveryChallenge) {
  netadr_t host = Address("203.0.113.7:27960");
  std::string text = challenges_.Generate(host);
  // Without this call the text would still match, so the refusal below is due to Clear alone.
  challenges_.Clear();
  EXPECT_FALSE(challenges_.Match(host, text));
}

}  // namespace
