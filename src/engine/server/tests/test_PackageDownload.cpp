// Package downloads from the real executable over UDP: the protocol test client stays primed,
// asks for a package that the server's map start loaded, acknowledges each block, and is sent the
// gamestate again when it is done.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/Format.h"
#include "engine/core/InfoString.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/network/NetAddress.h"
#include "engine/server/tests/TestClient.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::DownloadPart;
using TestSupport::EngineProcess;
using TestSupport::TestClient;

constexpr std::size_t kPackageBytes = 20000;

// The engine on the demo map, streaming downloads itself, with the extra arguments and home files.
EngineProcess::Options DemoServer(std::vector<std::string> extraArgs,
                                  std::vector<std::pair<std::string, std::string>> files = {}) {
  std::vector<std::string> args = {"-set", "vm.sgame.type",  "3", "-set", "fs_basepak", "testgame",
                                   "-set", "sv_wwwDownload", "0", "-set", "net_port",   "0",
                                   "-set", "net_port6",      "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back("+devmap demo");
  return {args, false, {}, std::move(files)};
}

// A client connected to the engine over UDP that has its first gamestate; null on failure.
std::unique_ptr<TestClient> ConnectedClient(EngineProcess& engine) {
  if (!engine.WaitForLog("Test game started with")) return nullptr;
  std::optional<std::string> port = engine.QueryCvar("net_currentPort");
  netadr_t server{};
  if (!port || NET_StringToAdr(("127.0.0.1:" + *port).c_str(), &server, NA_IP) != 1) {
    return nullptr;
  }
  std::unique_ptr<TestClient> client =
      TestClient::Create({TestClient::Transport::Udp, server, {}, 10, false});
  if (!client ||
      client->Connect({{"name", "Fetcher"}}).outcome != TestClient::ConnectOutcome::Accepted) {
    return nullptr;
  }
  if (!client->WaitFor([&] { return client->Gamestates() == 1; })) return nullptr;
  return client;
}

std::vector<std::string> ServerPaks(TestClient& client) {
  return Cmd::SplitArgs(InfoStringToMap(client.Configstring(1))["sv_paks"]).ArgVector();
}

// The server's reference to the package whose file name starts with prefix; "" for none.
std::string ServerPak(TestClient& client, const std::string& prefix) {
  for (const std::string& pak : ServerPaks(client)) {
    if (pak.rfind(prefix, 0) == 0) return pak;
  }
  return "";
}

// Asks for the package and acknowledges each block in order (one sent again is skipped) up to the
// end block; the bytes received.
std::string Download(TestClient& client, const std::string& name, std::size_t expectedSize) {
  client.SendCommand("download " + name);
  std::string received;
  int expected = 0;
  std::size_t seen = 0;
  bool ended = false;
  EXPECT_TRUE(client.WaitFor([&] {
    const std::vector<DownloadPart>& parts = client.DownloadParts();
    for (; seen < parts.size() && !ended; ++seen) {
      const DownloadPart& part = parts[seen];
      if (part.IsError() || part.IsRedirect()) {
        ADD_FAILURE() << "not a data block: " << part.bytes;
        ended = true;
      } else if (part.block == expected) {
        if (part.block == 0) {
          EXPECT_EQ(part.totalSize, int(expectedSize));
        }
        received += part.bytes;
        client.SendCommand("nextdl " + std::to_string(expected++));
        ended = part.bytes.empty();
      }
    }
    return ended;
  }));
  EXPECT_EQ(expected, int((expectedSize + 2047) / 2048) + 1) << "the data blocks and the end block";
  return received;
}

TEST(PackageDownload, AClientGetsALoadedPackageInBlocksAndThenTheGamestate) {
  const std::string package = FsTest::RandomPackage("extra_1.0.cvk", kPackageBytes, 7);
  EngineProcess engine(
      DemoServer({"-set", "fs_extrapaks", "extra"}, {{"pkg/extra_1.0.cvk", package}}));
  std::unique_ptr<TestClient> client = ConnectedClient(engine);
  ASSERT_NE(client, nullptr);
  const std::string name = ServerPak(*client, "extra_1.0_");
  ASSERT_FALSE(name.empty()) << client->Configstring(1);

  EXPECT_TRUE(Download(*client, name, package.size()) == package)
      << "the download differs from the package";
  EXPECT_TRUE(engine.WaitForLog(
      Str::Format("clientDownload: %i : file \"%s\" completed", client->ClientNum(), name)));

  client->SendCommand("donedl");
  EXPECT_TRUE(client->WaitFor([&] { return client->Gamestates() == 2; }));
  EXPECT_TRUE(client->Faults().empty()) << client->Faults().front();
  engine.Write("quit\n");
  EXPECT_EQ(engine.Wait().status, 0);
}

// The demo content is the zip packages the build wrote: the server names each with its checksum,
// as a remote client needs, and sends the map's package byte for byte.
TEST(PackageDownload, TheDemoMapPackageArrivesAsBuilt) {
  const std::string built = FsTest::ReadDiskFile(CORVEX_BINARY_DIR "/pkg/map-demo_0.1.cvk");
  ASSERT_FALSE(built.empty());
  EngineProcess engine(DemoServer({}));
  std::unique_ptr<TestClient> client = ConnectedClient(engine);
  ASSERT_NE(client, nullptr);
  const std::vector<std::string> paks = ServerPaks(*client);
  ASSERT_EQ(paks.size(), 2u) << client->Configstring(1);
  for (const std::string& pak : paks) {
    std::optional<FS::ParsedPakName> parsed = FS::ParsePakName(pak);
    ASSERT_TRUE(parsed.has_value()) << pak;
    EXPECT_TRUE(parsed->checksum.has_value()) << pak << " is not a zip package";
  }
  EXPECT_EQ(FS::ParsePakName(paks[0])->name, "testgame");
  const std::string name = ServerPak(*client, "map-demo_0.1_");
  ASSERT_FALSE(name.empty()) << client->Configstring(1);

  EXPECT_TRUE(Download(*client, name, built.size()) == built)
      << "the download differs from the built package";
  EXPECT_TRUE(engine.WaitForLog(
      Str::Format("clientDownload: %i : file \"%s\" completed", client->ClientNum(), name)));
  EXPECT_TRUE(client->Faults().empty()) << client->Faults().front();
  engine.Write("quit\n");
  EXPECT_EQ(engine.Wait().status, 0);
}

}  // namespace
