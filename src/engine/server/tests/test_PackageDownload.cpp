// A package download from the real executable over UDP: the protocol test client stays primed,
// asks for a package that the server's map start loaded, acknowledges each block, and is sent the
// gamestate again when it is done.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "engine/core/CommandText.h"
#include "engine/core/InfoString.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/network/NetAddress.h"
#include "engine/server/tests/TestClient.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::DownloadPart;
using TestSupport::EngineProcess;
using TestSupport::TestClient;

// Random bytes, so that the package spans several blocks whatever the message coding does.
constexpr std::size_t kFillerSize = 20000;

std::string PackageBytes() {
  std::mt19937 generator(7);
  std::string filler(kFillerSize, '\0');
  for (char& byte : filler) byte = char(generator() & 0xFF);
  FsTest::TempDir dir;
  FsTest::WriteZip(dir / "extra_1.0.cvk", {{"sound/extra.dat", filler}});
  return FsTest::ReadDiskFile(dir / "extra_1.0.cvk");
}

TEST(PackageDownload, AClientGetsALoadedPackageInBlocksAndThenTheGamestate) {
  const std::string package = PackageBytes();
  EngineProcess engine({{"-set", "vm.sgame.type", "3", "-set", "fs_basepak", "testgame", "-set",
                         "fs_extrapaks", "extra", "-set", "sv_wwwDownload", "0", "-set", "net_port",
                         "0", "-set", "net_port6", "0", "+map demo"},
                        false,
                        {},
                        {{"pkg/extra_1.0.cvk", package}}});
  ASSERT_TRUE(engine.WaitForLog("Test game started with"));
  std::optional<std::string> port = engine.QueryCvar("net_currentPort");
  ASSERT_TRUE(port.has_value());
  netadr_t server{};
  ASSERT_EQ(NET_StringToAdr(("127.0.0.1:" + *port).c_str(), &server, NA_IP), 1);
  std::unique_ptr<TestClient> client =
      TestClient::Create({TestClient::Transport::Udp, server, {}, 10, false});
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->Connect({{"name", "Fetcher"}}).outcome, TestClient::ConnectOutcome::Accepted);
  ASSERT_TRUE(client->WaitFor([&] { return client->Gamestates() == 1; }));

  std::string name;
  for (const std::string& pak :
       Cmd::SplitArgs(InfoStringToMap(client->Configstring(1))["sv_paks"])) {
    if (pak.rfind("extra_1.0_", 0) == 0) name = pak;
  }
  ASSERT_FALSE(name.empty()) << client->Configstring(1);
  client->SendCommand("download " + name);

  // Each block in order is acknowledged; one sent again is skipped.
  std::string received;
  int expected = 0;
  std::size_t seen = 0;
  bool ended = false;
  ASSERT_TRUE(client->WaitFor([&] {
    const std::vector<DownloadPart>& parts = client->DownloadParts();
    for (; seen < parts.size() && !ended; ++seen) {
      const DownloadPart& part = parts[seen];
      if (part.IsError() || part.IsRedirect()) {
        ADD_FAILURE() << "not a data block: " << part.bytes;
        ended = true;
      } else if (part.block == expected) {
        if (part.block == 0) {
          EXPECT_EQ(part.totalSize, int(package.size()));
        }
        received += part.bytes;
        client->SendCommand("nextdl " + std::to_string(expected++));
        ended = part.bytes.empty();
      }
    }
    return ended;
  }));
  EXPECT_EQ(expected, int((package.size() + 2047) / 2048) + 1)
      << "the data blocks and the end block";
  EXPECT_TRUE(received == package) << "the download differs from the package";
  EXPECT_TRUE(engine.WaitForLog("clientDownload: 0 : file \"" + name + "\" completed"));

  client->SendCommand("donedl");
  EXPECT_TRUE(client->WaitFor([&] { return client->Gamestates() == 2; }));
  EXPECT_TRUE(client->Faults().empty()) << client->Faults().front();
  engine.Write("quit\n");
  EXPECT_EQ(engine.Wait().status, 0);
}

}  // namespace
