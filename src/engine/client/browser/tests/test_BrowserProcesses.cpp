// The server browser of a player process against real servers on loopback: "ping" and
// "serverstatus" by hand, and the test game's menu pinging a master's list that names two
// servers and a silent port, then asking a server's status.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/tests/ServerProcesses.h"
#include "engine/network/NetAddress.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;
using ClientTest::LogUntil;
using ClientTest::ServerProcess;
using TestSupport::EngineProcess;

std::string Ipv4Entry(const std::string& address) {
  netadr_t parsed{};
  NET_StringToAdr(address.c_str(), &parsed, NA_IP);
  return "\\" + std::string(reinterpret_cast<const char*>(parsed.ip), 4) +
         std::string(reinterpret_cast<const char*>(&parsed.port), 2);
}

TEST(BrowserProcesses, PingAndServerStatusOfAServer) {
  ServerProcess server = ClientTest::StartServerProcess({"-set", "sv_hostname", "Alpha"});
  server.engine->Write("addbot Robo\n");
  std::unique_ptr<EngineProcess> player =
      ClientTest::StartPlayerProcess({"-set", "logs.level.client.serverinfo", "debug"});

  std::size_t offset = player->Log().size();
  player->Write("ping " + server.address + "\n");
  EXPECT_NE(LogUntil(*player, offset, "ping time ", {server.engine.get()})
                .find(" from " + server.address),
            std::string::npos)
      << player->Log();

  // The bot joins within a few frames; the status is asked until it lists it.
  std::string status;
  for (int attempt = 0; attempt < 20 && status.find("Robo") == std::string::npos; ++attempt) {
    offset = player->Log().size();
    player->Write("serverstatus " + server.address + "\n");
    ClientTest::WaitForLogDraining(*player, offset, "\"Robo\"", {server.engine.get()}, 1000);
    status = player->Log().substr(offset);
  }
  EXPECT_NE(status.find("Server settings:"), std::string::npos) << status;
  EXPECT_NE(status.find("sv_hostname             Alpha"), std::string::npos) << status;
  EXPECT_NE(status.find("mapname                 demo"), std::string::npos) << status;
  EXPECT_NE(status.find("Players:"), std::string::npos) << status;
  // Every setting is printed, none folded away as a repeat; the listen server's own player is 0.
  EXPECT_NE(status.find("version                 Brindlemarch"), std::string::npos) << status;
  EXPECT_EQ(status.find("further messages like this"), std::string::npos) << status;
  EXPECT_NE(status.find("1    0      0     \"Robo\""), std::string::npos) << status;
}

TEST(BrowserProcesses, TheMenuPingsAMastersListAndReadsAStatus) {
  ServerProcess alpha = ClientTest::StartServerProcess({"-set", "sv_hostname", "Alpha"});
  ServerProcess beta = ClientTest::StartServerProcess({"-set", "sv_hostname", "Beta"});
  ServerTest::UdpPeer master;
  ServerTest::UdpPeer silent;
  // The servers draw the demo map in software between their frames: under a sanitizer an answer
  // may take a good part of a second.
  std::unique_ptr<EngineProcess> player = ClientTest::StartPlayerProcess(
      {"-set", "sv_master1", master.Address(), "-set", "sv_master2", "", "-set", "sv_master3", "",
       "-set", "sv_master4", "", "-set", "sv_master5", "", "-set", "cl_maxPing", "2000"});
  const int playerPort = ClientTest::ProcessPort(*player);
  ASSERT_NE(playerPort, 0);

  player->Write("globalservers 0 86\n");
  std::optional<std::string> query = master.Receive(20000ms);
  ASSERT_TRUE(query.has_value()) << player->Log();
  EXPECT_EQ(*query, "getserversExt BRINDLEMARCH 86 dual");
  master.SendTo(playerPort, "getserversResponse" + Ipv4Entry(alpha.address) +
                                Ipv4Entry(silent.Address()) + Ipv4Entry(beta.address) + "\\EOT");

  std::size_t offset = player->Log().size();
  player->Write("cg_browse 1\n");
  const std::string list = LogUntil(*player, offset, "Test game menu: server 2 ",
                                    {alpha.engine.get(), beta.engine.get()});
  ASSERT_NE(list.find("Test game menu: 3 servers"), std::string::npos) << player->Log();
  const struct {
    int index;
    std::string address;
    std::string hostName;
  } entries[] = {{0, alpha.address, "Alpha"}, {1, silent.Address(), ""}, {2, beta.address, "Beta"}};
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.address);
    const std::string prefix = "Test game menu: server " + std::to_string(entry.index) + " ping ";
    const std::size_t at = list.find(prefix);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string line =
        list.substr(at + prefix.size(), list.find('\n', at) - at - prefix.size());
    const int ping = std::atoi(line.c_str());
    // The silent port timed out: ping 0, nothing known; the servers answered.
    if (entry.hostName.empty()) {
      EXPECT_EQ(ping, 0) << line;
    } else {
      EXPECT_GE(ping, 0) << line;
    }
    // Empty values are left out.
    const std::string host = entry.hostName.empty() ? "" : "\\hostname\\" + entry.hostName;
    EXPECT_NE(line.find(" info " + host + "\\serverload\\"), std::string::npos) << line;
    EXPECT_NE(line.find("\\addr\\" + entry.address + "\\needpass\\"), std::string::npos) << line;
  }
  // The keys in their order; empty values are left out.
  const std::size_t first = list.find(" info \\hostname\\Alpha");
  ASSERT_NE(first, std::string::npos) << list;
  std::vector<std::string> keys;
  const std::string info = list.substr(first + 6, list.find('\n', first) - first - 6);
  for (std::size_t at = 0; at < info.size() && info[at] == '\\';) {
    const std::size_t keyEnd = info.find('\\', at + 1);
    keys.push_back(info.substr(at + 1, keyEnd - at - 1));
    at = info.find('\\', keyEnd + 1);
  }
  const std::vector<std::string> expected = {
      "hostname", "serverload", "mapname", "clients", "bots",     "sv_maxclients", "ping",
      "minping",  "maxping",    "nettype", "addr",    "needpass", "gamename"};
  EXPECT_EQ(keys, expected) << info;
  EXPECT_NE(list.find("\\mapname\\demo\\", first), std::string::npos) << list;
  // Nobody answers at the silent port: it was asked, once per attempt.
  int pings = 0;
  while (std::optional<std::string> packet = silent.Receive(100ms)) {
    EXPECT_EQ(packet->rfind("getinfo ", 0), 0u) << *packet;
    ++pings;
  }
  EXPECT_EQ(pings, 3);

  offset = player->Log().size();
  player->Write("cg_status " + beta.address + "\n");
  const std::string status = LogUntil(*player, offset, "Test game menu: status of ",
                                      {alpha.engine.get(), beta.engine.get()});
  EXPECT_NE(status.find("Test game menu: status of " + beta.address + ": \\"), std::string::npos)
      << player->Log();
  EXPECT_NE(status.find("\\sv_hostname\\Beta"), std::string::npos) << status;
  // Asked by the menu, the status is not printed.
  EXPECT_EQ(status.find("Server settings:"), std::string::npos) << status;
}

}  // namespace
