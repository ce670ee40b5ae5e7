#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/network/Resolver.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/MasterServers.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/ServerTestSupport.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ServerTest::RunCommand;
using VMTest::CountLogged;

constexpr const char* kMasterNames[] = {"sv_master1", "sv_master2", "sv_master3", "sv_master4",
                                        "sv_master5"};
constexpr int32_t kPeriod = 300000;
// Long enough for a heartbeat that was going to be sent to arrive.
constexpr auto kQuiet = 150ms;

bool SlotResolved(int master) {
  int slot = SV_MasterServers()[std::size_t(master)].slot;
  return slot != 0 && Net::GetResolved(slot).ipv4.type != NA_BAD;
}

// Points sv_master1 and sv_master2 at sockets of the test and the others at nothing, so that no
// heartbeat ever leaves the machine; afterwards the server is private again, every resolution
// is forgotten and the names are back to their defaults.
class LocalMasters {
 public:
  explicit LocalMasters(bool both = false) {
    for (const char* name : kMasterNames) Cvar_Set(name, "");
    Cvar_Set("sv_master1", first.Address().c_str());
    if (both) Cvar_Set("sv_master2", second.Address().c_str());
  }
  ~LocalMasters() {
    Cvar_Reset("server.private");
    Cvar_Reset("sv_networkScope");
    SV_ResolveMasterServers(0);
    for (const char* name : kMasterNames) Cvar_Reset(name);
    SV_ResolveMasterServers(0);
    Net::StopResolver();
  }
  LocalMasters(const LocalMasters&) = delete;
  LocalMasters& operator=(const LocalMasters&) = delete;

  static void GoPublic() {
    Cvar::SetValue("server.private", "0");
    Cvar::SetValue("sv_networkScope", "2");
  }

  ServerTest::UdpPeer first;
  ServerTest::UdpPeer second;
};

// Calls step (which sends what is due) until the peer gets a packet; the resolver thread needs a
// moment for a new name.
template <typename Step>
std::optional<std::string> FirstPacket(const ServerTest::UdpPeer& peer, Step step) {
  auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    step();
    if (std::optional<std::string> packet = peer.Receive(10ms)) return packet;
  }
  return std::nullopt;
}

std::optional<std::string> Heartbeat(const ServerTest::UdpPeer& peer) {
  return FirstPacket(peer, [] { SV_MasterHeartbeat("Brindlemarch"); });
}

class MasterServersTest : public ::testing::Test {
 protected:
  MasterServersTest() { svs = serverStatic_t{}; }
  ~MasterServersTest() override { svs = serverStatic_t{}; }

  NetTest::ScopedNetwork network_{NetTest::Settings{{"net_enabled", "1"}, {"net_ip", "127.0.0.1"}}};
  NetTest::FreshCapture capture_;
};

TEST_F(MasterServersTest, PrivateServersNeverAnnounceThemselves) {
  LocalMasters masters;
  Cvar::SetValue("sv_networkScope", "2");
  auto deadline = Clock::now() + 300ms;
  while (Clock::now() < deadline) SV_MasterHeartbeat("Brindlemarch");
  EXPECT_FALSE(masters.first.Receive(kQuiet));
  EXPECT_FALSE(SlotResolved(0));

  // Going private again empties a resolution made while the server was public.
  LocalMasters::GoPublic();
  ASSERT_TRUE(Heartbeat(masters.first));
  ASSERT_TRUE(SlotResolved(0));
  Cvar::SetValue("server.private", "1");
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_FALSE(SlotResolved(0));
  EXPECT_EQ(CountLogged(capture_, "sv_networkScope is local"), 0);
}

TEST_F(MasterServersTest, LocalScopeIsReportedOncePerServerRun) {
  LocalMasters masters;
  Cvar::SetValue("server.private", "0");
  for (const char* scope : {"1", "0"}) {
    Cvar::SetValue("sv_networkScope", scope);
    for (int i = 0; i < 5; ++i) SV_MasterHeartbeat("Brindlemarch");
  }
  EXPECT_FALSE(masters.first.Receive(kQuiet));
  EXPECT_EQ(CountLogged(capture_, "Not sending master heartbeat because sv_networkScope is local"),
            1);

  svs = serverStatic_t{};
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_EQ(CountLogged(capture_, "sv_networkScope is local"), 2);
}

TEST_F(MasterServersTest, PublicServersSendOneHeartbeatEachPeriod) {
  LocalMasters masters;
  LocalMasters::GoPublic();
  svs.time = 1000;
  EXPECT_EQ(Heartbeat(masters.first), "heartbeat Brindlemarch\n");
  EXPECT_EQ(CountLogged(capture_, "Sending heartbeat (IPv4) to " + masters.first.Address()), 1);
  int32_t sent = svs.time;

  SV_MasterHeartbeat("Brindlemarch");
  svs.time = sent + kPeriod - 1;
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_FALSE(masters.first.Receive(kQuiet));
  svs.time = sent + kPeriod;
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_EQ(masters.first.Receive(kQuiet), "heartbeat Brindlemarch\n");

  // Asked for, the next one goes out at once.
  SV_RequestHeartbeatNow();
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_EQ(masters.first.Receive(kQuiet), "heartbeat Brindlemarch\n");
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_FALSE(masters.first.Receive(kQuiet));
}

TEST_F(MasterServersTest, AnEmptiedMasterNameStopsItsHeartbeats) {
  LocalMasters masters(true);
  LocalMasters::GoPublic();
  EXPECT_EQ(Heartbeat(masters.first), "heartbeat Brindlemarch\n");
  EXPECT_EQ(Heartbeat(masters.second), "heartbeat Brindlemarch\n");

  Cvar_Set("sv_master2", "");
  SV_RequestHeartbeatNow();
  SV_MasterHeartbeat("Brindlemarch");
  EXPECT_EQ(masters.first.Receive(kQuiet), "heartbeat Brindlemarch\n");
  EXPECT_FALSE(masters.second.Receive(kQuiet));
  EXPECT_FALSE(SlotResolved(1));
  EXPECT_TRUE(SlotResolved(0));
}

// A running listen server on a real map with the test game's in-process module.
class RunningServerMastersTest : public VMTest::ModuleTest {
 protected:
  NetTest::ScopedNetwork network_{NetTest::Settings{{"net_enabled", "1"}, {"net_ip", "127.0.0.1"}}};
  LocalMasters masters_;
  // Last, so that the server ends while the network and the masters are still the test's.
  ServerTest::MapServer server_{root_, lib_, 3, "plat23"};
};

TEST_F(RunningServerMastersTest, FramesAnnounceTheServerAndShutdownAnnouncesItsEnd) {
  LocalMasters::GoPublic();
  RunCommand("map plat23");
  ASSERT_TRUE(SV_Running());
  EXPECT_EQ(FirstPacket(masters_.first, [] { SV_Frame(50); }), "heartbeat Brindlemarch\n");
  SV_Frame(50);
  EXPECT_FALSE(masters_.first.Receive(kQuiet));

  RunCommand("heartbeat");
  SV_Frame(50);
  EXPECT_EQ(masters_.first.Receive(kQuiet), "heartbeat Brindlemarch\n");

  SV_Shutdown("bye");
  EXPECT_EQ(masters_.first.Receive(kQuiet), "heartbeat Brindlemarch-dead\n");
  EXPECT_FALSE(masters_.first.Receive(kQuiet));
}

}  // namespace
