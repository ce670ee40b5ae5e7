// Package downloads from an in-process listen server: a map started from zip packages, a client
// admitted over loopback whose commands go through the real packet path, and a client side that
// takes the download parts of each message apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/Downloads.h"
#include "engine/server/Server.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/tests/ServerTestSupport.h"
#include "engine/server/tests/TestClient.h"

namespace {

using VMTest::CountLogged;
using VMTest::Logged;

// The library form of the module: it runs under emulation too.
constexpr int kGameType = 3;
constexpr int kQport = 4321;
constexpr int kBlockSize = 2048;
constexpr int kWindow = 8;
// The map's package spans nine whole blocks and part of a tenth; the extra package is exactly two.
constexpr int kMapPakSize = 20000;
constexpr int kExactPakSize = 2 * kBlockSize;
constexpr const char* kBaseURL = "http://packages.example/pkg";
constexpr const char* kFallbackURL = "http://mirror.example/pkg";

netadr_t Loopback() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

using TestSupport::DownloadPart;
using TestSupport::ReadDownloadPart;

struct ServerMessage {
  std::vector<std::string> commands;
  std::vector<DownloadPart> parts;
  bool gamestate = false;
};

std::string RandomBytes(std::size_t count) {
  std::mt19937 generator(20000);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = char(generator() & 0xFF);
  return bytes;
}

// A zip package of exactly size bytes: the members and a stored member of random bytes that makes
// up the rest (the zip's overhead does not depend on what a stored member holds).
void WriteZipOfSize(const std::string& path, std::vector<FsTest::ZipMember> members,
                    std::size_t size) {
  members.push_back({"filler.dat", ""});
  FsTest::WriteZip(path, members);
  std::size_t overhead = std::filesystem::file_size(path);
  ASSERT_LE(overhead, size);
  members.back().data = RandomBytes(size - overhead);
  FsTest::WriteZip(path, members);
  ASSERT_EQ(std::filesystem::file_size(path), size);
}

// The map "dl" in a zip package, an extra zip package, a base package directory and a zip package
// that the map start does not load; slot 0 holds a client admitted over loopback.
class DownloadTest : public VMTest::ModuleTest {
 protected:
  DownloadTest() {
    static bool initialized = false;
    if (!initialized) SV_Init();
    initialized = true;
    ServerTest::InstallTestGame(lib_);
    Cvar::SetValue("vm.sgame.type", std::to_string(kGameType));
    Cvar::SetValue("logs.level.default", "debug");
    Cvar_Set("sv_reconnectlimit", "0");
    Cvar_Set("sv_maxclients", "4");
    FsTest::WriteFile(root_ + "/paks/brindlemarch_0.55.2.cvkdir/default.cfg", "");
    mapPakPath_ = root_ + "/paks/map-dl_1.0.cvk";
    WriteZipOfSize(mapPakPath_,
                   {{"maps/dl.bsp", ServerTest::DemoBsp(), FsTest::kRegularMode, true},
                    {"maps/dl.ent", ServerTest::kEntityText, FsTest::kRegularMode, true}},
                   kMapPakSize);
    WriteZipOfSize(root_ + "/paks/exact_1.0.cvk", {}, kExactPakSize);
    FsTest::WriteZip(root_ + "/paks/other_1.0.cvk", {{"other.txt", "not loaded"}});
    Cvar::SetValue("fs_extrapaks", "exact");
    FS::RefreshPaks();
    ServerTest::RunCommand("map dl");
    pakBytes_ = FsTest::ReadDiskFile(mapPakPath_);
    exactBytes_ = FsTest::ReadDiskFile(root_ + "/paks/exact_1.0.cvk");
    for (const std::string& name : Cmd::SplitArgs(Cvar::GetValue("sv_paks"))) {
      if (name.rfind("map-dl_", 0) == 0) pakName_ = name;
    }
    Cvar::SetValue("sv_wwwDownload", "0");
    Cvar_Set("sv_dl_maxRate", "1000000");
    Admit();
  }
  ~DownloadTest() override {
    SV_Shutdown("test over");
    ServerTest::DrainLoopback();
    for (const char* name : {"sv_allowDownload", "sv_dl_maxRate", "sv_lanForceRate",
                             "sv_reconnectlimit", "logs.level.default", "fs_extrapaks",
                             "sv_wwwDownload", "sv_wwwBaseURL", "sv_wwwFallbackURL"}) {
      Cvar_Reset(name);
    }
    Cvar_Set("sv_maxclients", "20");
  }

  static client_t& Slot() { return SV_Client(0); }

  // A fresh connection in slot 0 with a rate that lets the whole window through in one message.
  void Admit() {
    SVC_DirectConnect(Loopback(),
                      Cmd::Args({"connect", "\\protocol\\86\\qport\\" + std::to_string(kQport) +
                                                "\\name\\fetcher"}));
    ASSERT_EQ(Slot().state, CS_CONNECTED);
    SetPace(90000, 1000);
    Netchan_Setup(&chan_, NS_CLIENT, Loopback(), kQport);
    packetSequence_ = 1;
    commandSequence_ = 0;
    ServerTest::DrainLoopback();
  }
  static void SetPace(int rate, int snapshotMsec) {
    Slot().rate = rate;
    Slot().snapshotMsec = snapshotMsec;
  }

  // One client command in its own packet, through the server's packet path.
  void Command(const std::string& text) {
    uint8_t buffer[Net::kNetchanReceiveSize];
    msg_t message;
    MSG_Init(&message, buffer, sizeof(buffer));
    message.oob = true;
    MSG_WriteLong(&message, packetSequence_++);
    MSG_WriteShort(&message, kQport);
    message.oob = false;
    MSG_WriteLong(&message, sv.serverId);
    MSG_WriteLong(&message, chan_.incomingSequence);
    MSG_WriteLong(&message, Slot().reliableSequence);
    MSG_WriteByte(&message, clc_clientCommand);
    MSG_WriteLong(&message, ++commandSequence_);
    MSG_WriteString(&message, text.c_str());
    MSG_WriteByte(&message, clc_EOF);
    SV_PacketEvent(Loopback(), &message);
  }
  void Acknowledge(int first, int last) {
    for (int block = first; block <= last; ++block) Command("nextdl " + std::to_string(block));
  }

  // The client's next message, built now and read back whole.
  ServerMessage Send() {
    SV_SendClientSnapshot(Slot());
    std::vector<ServerMessage> received = Flush();
    EXPECT_FALSE(received.empty());
    return received.empty() ? ServerMessage{} : received.back();
  }
  // Every message on its way: the rest of its fragments sent, queued messages after them.
  std::vector<ServerMessage> Flush() {
    std::vector<ServerMessage> received;
    while (true) {
      Receive(received);
      if (Slot().netchan.unsentFragments) {
        Netchan_TransmitNextFragment(&Slot().netchan);
      } else if (Slot().queueHead) {
        SV_TransmitQueuedMessages(Slot());
      } else {
        return received;
      }
    }
  }
  bool GamestateArrived() {
    std::vector<ServerMessage> received = Flush();
    return std::any_of(received.begin(), received.end(),
                       [](const ServerMessage& message) { return message.gamestate; });
  }

  // The numbers of the message's data blocks, each checked against the bytes of the file (the map's
  // package unless given) and block 0 against its size.
  std::vector<int> Blocks(const ServerMessage& message) const {
    return Blocks(message, pakBytes_, pakBytes_.size());
  }
  static std::vector<int> Blocks(const ServerMessage& message, const std::string& file,
                                 std::uintmax_t size) {
    std::vector<int> numbers;
    for (const DownloadPart& part : message.parts) {
      EXPECT_FALSE(part.IsError() || part.IsRedirect()) << part.bytes;
      numbers.push_back(part.block);
      const std::size_t start = std::min(file.size(), std::size_t(part.block) * kBlockSize);
      EXPECT_TRUE(part.bytes == file.substr(start, kBlockSize))
          << "block " << part.block << " differs from the file";
      EXPECT_EQ(part.totalSize, part.block == 0 ? std::intmax_t(size) : -1);
    }
    return numbers;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int block = first; block <= last; ++block) numbers.push_back(block);
    return numbers;
  }
  static std::string OnlyError(const ServerMessage& message) {
    if (message.parts.size() != 1 || !message.parts[0].IsError()) {
      ADD_FAILURE() << "not one error block";
      return "";
    }
    return message.parts[0].bytes;
  }

  std::string mapPakPath_;
  std::string pakBytes_;
  std::string exactBytes_;
  std::string pakName_;

 private:
  ServerMessage Parse(msg_t* message) {
    message->oob = false;
    ServerMessage parsed;
    MSG_ReadLong(message);
    while (true) {
      int command = MSG_ReadByte(message);
      if (command == svc_EOF) break;
      if (command == svc_serverCommand) {
        MSG_ReadLong(message);
        parsed.commands.push_back(MSG_ReadString(message));
      } else if (command == svc_download) {
        DownloadPart part;
        EXPECT_TRUE(ReadDownloadPart(message, part)) << "block " << part.block;
        parsed.parts.push_back(std::move(part));
      } else if (command == svc_gamestate || command == svc_snapshot) {
        // What follows is the gamestate's or the snapshot's business; a dropped client gets
        // snapshots, and downloads no more.
        parsed.gamestate = command == svc_gamestate;
        break;
      } else {
        ADD_FAILURE() << "unexpected command byte " << command;
        break;
      }
    }
    EXPECT_LE(message->readcount, message->cursize);
    return parsed;
  }
  void Receive(std::vector<ServerMessage>& received) {
    netadr_t from;
    msg_t message;
    while (true) {
      MSG_Init(&message, buffer_, sizeof(buffer_));
      if (!NET_GetLoopPacket(NS_CLIENT, &from, &message)) return;
      if (Netchan_Process(&chan_, &message)) received.push_back(Parse(&message));
    }
  }

  netchan_t chan_{};
  int packetSequence_ = 1;
  int commandSequence_ = 0;
  uint8_t buffer_[Net::kNetchanReceiveSize];
};

TEST_F(DownloadTest, StreamsTheLoadedPackageInAWindowOfEightBlocks) {
  ASSERT_FALSE(pakName_.empty()) << Cvar::GetValue("sv_paks");
  const int blocks = (kMapPakSize + kBlockSize - 1) / kBlockSize;

  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send()), Range(0, kWindow - 1));
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0 : beginning \"" + pakName_ + "\""));
  EXPECT_TRUE(Logged(capture_, "'fetcher' downloading at rate 90000"));
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0: writing block 7"));
  // The window is full and nothing is acknowledged yet.
  EXPECT_TRUE(Send().parts.empty());

  Acknowledge(0, 0);
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0: client acknowledge of block 0"));
  EXPECT_EQ(Blocks(Send()), Range(kWindow, kWindow));

  // The last data block is short; the end block follows it with no data.
  Acknowledge(1, blocks - 2);
  ServerMessage last = Send();
  ASSERT_EQ(Blocks(last), Range(kWindow + 1, blocks));
  EXPECT_TRUE(last.parts.back().bytes.empty());
  Acknowledge(blocks - 1, blocks - 1);
  EXPECT_STRNE(Slot().downloadName, "");
  Acknowledge(blocks, blocks);
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0 : file \"" + pakName_ + "\" completed"));
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_EQ(Slot().downloadFile, nullptr);
  EXPECT_TRUE(Send().parts.empty());
  EXPECT_EQ(Slot().state, CS_CONNECTED);

  Command("donedl");
  EXPECT_TRUE(Logged(capture_, "clientDownload: fetcher^* Done"));
  EXPECT_EQ(Slot().state, CS_PRIMED);
  EXPECT_TRUE(GamestateArrived());
}

TEST_F(DownloadTest, AFileOfTwoWholeBlocksEndsWithAnEmptyThirdBlock) {
  // Named without its checksum, as a request may be.
  Command("download exact_1.0.cvk");
  ServerMessage message = Send();
  EXPECT_EQ(Blocks(message, exactBytes_, kExactPakSize), Range(0, 2));
  ASSERT_EQ(message.parts.size(), 3u);
  EXPECT_EQ(message.parts[0].bytes.size(), std::size_t(kBlockSize));
  EXPECT_EQ(message.parts[1].bytes.size(), std::size_t(kBlockSize));
  EXPECT_TRUE(message.parts[2].bytes.empty());
  Acknowledge(0, 2);
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0 : file \"exact_1.0.cvk\" completed"));
}

TEST_F(DownloadTest, TheUnacknowledgedWindowIsSentAgainAfterASecondWithoutProgress) {
  // Two blocks per message: (42000 × 50 / 1000 + 2048) / 2048.
  Cvar_Set("sv_dl_maxRate", "42000");
  SetPace(90000, 50);
  Command("download " + pakName_);
  std::vector<int> sent;
  for (int i = 0; i < 4; ++i) {
    std::vector<int> blocks = Blocks(Send());
    EXPECT_EQ(blocks.size(), 2u);
    sent.insert(sent.end(), blocks.begin(), blocks.end());
  }
  EXPECT_EQ(sent, Range(0, kWindow - 1));
  EXPECT_TRUE(Logged(capture_, "'fetcher' downloading at sv_dl_maxrate (42000)"));

  svs.time += 1000;
  EXPECT_TRUE(Send().parts.empty());
  svs.time += 1;
  EXPECT_EQ(Blocks(Send()), Range(0, 1));

  // The acknowledgements of the first round come in late: sending goes on after the window,
  // never with a block whose window entry was refilled.
  Acknowledge(0, kWindow - 1);
  EXPECT_EQ(Blocks(Send()), Range(kWindow, kWindow + 1));
}

TEST_F(DownloadTest, AnAcknowledgementOfAnotherBlockDropsTheClient) {
  Command("download " + pakName_);
  Send();
  Acknowledge(0, 3);
  // Malformed acknowledgements change nothing.
  Command("nextdl");
  Command("nextdl 5x");
  Command("nextdl +");
  EXPECT_EQ(Slot().downloadClientBlock, 4);
  EXPECT_EQ(Slot().state, CS_CONNECTED);

  Command("nextdl 5");
  EXPECT_EQ(Slot().state, CS_ZOMBIE);
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_EQ(Slot().downloadFile, nullptr);
  EXPECT_TRUE(Send().commands.back().find("broken download") != std::string::npos);
}

TEST_F(DownloadTest, StoppingOrAnEmptyRequestClosesTheDownload) {
  Command("download " + pakName_);
  Send();
  Command("stopdl");
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0: file \"" + pakName_ + "^*\" aborted"));
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_EQ(Slot().downloadFile, nullptr);
  for (const auto& block : Slot().downloadBlocks) EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(Send().parts.empty());

  capture_.Clear();
  Command("stopdl");
  EXPECT_FALSE(Logged(capture_, "aborted"));

  // A new request starts over at block 0.
  Command("download " + pakName_);
  Send();
  Acknowledge(0, 2);
  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send()), Range(0, kWindow - 1));

  Command("download");
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_EQ(Slot().downloadFile, nullptr);
  EXPECT_TRUE(Send().parts.empty());
}

TEST_F(DownloadTest, WhatTheServerDoesNotOfferIsRefusedWithAnErrorBlock) {
  const std::string notFound = " not found on server for autodownloading.\n";
  struct Case {
    std::string request;
    std::string allowDownload;
    std::string text;
  };
  const std::vector<Case> cases = {
      {pakName_, "0",
       "Could not download \"" + pakName_ +
           "\" because autodownloading is disabled on the server.\n\nYou will need to get this "
           "file elsewhere before you can connect to this server.\n"},
      {"nosuch_1.0.cvk", "1", "File \"nosuch_1.0.cvk\"" + notFound},
      // Available but not loaded by the map start.
      {"other_1.0.cvk", "1", "File \"other_1.0.cvk\"" + notFound},
      // Loaded, but a directory.
      {"brindlemarch_0.55.2.cvk", "1", "File \"brindlemarch_0.55.2.cvk\"" + notFound},
      {"map-dl_1.0_00000000.cvk", "1", "File \"map-dl_1.0_00000000.cvk\"" + notFound},
      {"map-dl_2.0.cvk", "1", "File \"map-dl_2.0.cvk\"" + notFound},
      // Names that are not package file names, paths among them.
      {"maps/dl.bsp", "1", "File \"maps/dl.bsp\"" + notFound},
      {"../paks/map-dl_1.0.cvk", "1", "File \"../paks/map-dl_1.0.cvk\"" + notFound},
      {mapPakPath_, "1", "File \"" + mapPakPath_ + "\"" + notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Cvar_Set("sv_allowDownload", c.allowDownload.c_str());
    Command("download " + Cmd::Escape(c.request));
    EXPECT_EQ(OnlyError(Send()), c.text);
    EXPECT_STREQ(Slot().downloadName, "");
    EXPECT_EQ(Slot().state, CS_CONNECTED);
    EXPECT_TRUE(Send().parts.empty());
  }
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0 : \"" + pakName_ + "\" download disabled"));
  EXPECT_TRUE(Logged(capture_, "clientDownload: 0 : \"other_1.0.cvk\" file not found on server"));
}

TEST_F(DownloadTest, APackageTooLargeToStreamIsRefusedButStillRedirected) {
  // The loaded package is read through its own descriptor; only the download sees the new size.
  // The end block of the largest file that streams is block 32767, the highest 16-bit number.
  const auto largest = std::uintmax_t(32767) * kBlockSize;
  std::filesystem::resize_file(mapPakPath_, largest);
  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send(), pakBytes_, largest), Range(0, kWindow - 1));

  const auto tooManyBlocks = largest + 1;
  std::filesystem::resize_file(mapPakPath_, tooManyBlocks);
  Command("download " + pakName_);
  EXPECT_EQ(OnlyError(Send()),
            "File \"" + pakName_ + "\" is too large to download from this server.\n");
  EXPECT_TRUE(Logged(capture_, "is too large to send in blocks"));

  Cvar::SetValue("sv_wwwDownload", "1");
  Command("download " + pakName_);
  ServerMessage message = Send();
  ASSERT_EQ(message.parts.size(), 1u);
  EXPECT_TRUE(message.parts[0].IsRedirect());
  EXPECT_EQ(message.parts[0].packageSize, int(tooManyBlocks));

  // 2 GiB does not fit the size field at all.
  std::filesystem::resize_file(mapPakPath_, std::uintmax_t(1) << 31);
  Command("download " + pakName_);
  EXPECT_EQ(OnlyError(Send()),
            "File \"" + pakName_ + "\" not found on server for autodownloading.\n");
  EXPECT_TRUE(Logged(capture_, "Client 'fetcher': couldn't extract file size for " + pakName_ +
                                   " - Pak file '" + mapPakPath_ +
                                   "' size '2147483648' is larger "
                                   "than max client download size"));
  EXPECT_TRUE(Logged(capture_, "file download failed - Pak file"));
}

TEST_F(DownloadTest, TheHttpRedirectNamesThePackageUnderTheBaseURL) {
  Cvar::SetValue("sv_wwwDownload", "1");
  Cvar::SetValue("sv_wwwBaseURL", kBaseURL);
  Command("download " + pakName_);
  // Until the client acknowledges it, every message repeats the redirect.
  for (int i = 0; i < 2; ++i) {
    ServerMessage message = Send();
    ASSERT_EQ(message.parts.size(), 1u);
    const DownloadPart& redirect = message.parts[0];
    ASSERT_TRUE(redirect.IsRedirect());
    EXPECT_EQ(redirect.bytes, std::string(kBaseURL) + "/" + pakName_);
    EXPECT_EQ(redirect.packageSize, int(pakBytes_.size()));
    EXPECT_EQ(redirect.baseLength, int(std::strlen(kBaseURL)) + 1);
  }
  EXPECT_EQ(CountLogged(capture_, "Redirecting client 'fetcher' to " + std::string(kBaseURL)), 1);
  EXPECT_EQ(Slot().downloadFile, nullptr);

  Command("wwwdl ACK");
  EXPECT_TRUE(Slot().wwwActive);
  EXPECT_TRUE(Send().parts.empty());
  Command("wwwdl ack");
  EXPECT_TRUE(Logged(capture_, "dupe wwwdl ack from client 'fetcher'"));
  Command("wwwdl done");
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_FALSE(Slot().wwwActive);
  EXPECT_EQ(Slot().state, CS_CONNECTED);

  // The same request without a checksum names the file without one.
  Command("download map-dl_1.0.cvk");
  EXPECT_EQ(Send().parts.at(0).bytes, std::string(kBaseURL) + "/map-dl_1.0.cvk");

  // What is not loaded is not redirected either.
  Command("download other_1.0.cvk");
  EXPECT_EQ(OnlyError(Send()), "File \"other_1.0.cvk\" not found on server for autodownloading.\n");
  EXPECT_TRUE(Logged(capture_, "Client 'fetcher': couldn't extract file size for other_1.0.cvk"));
}

TEST_F(DownloadTest, AFailedHttpDownloadGoesToTheFallbackURLOrToStreaming) {
  Cvar::SetValue("sv_wwwDownload", "1");
  Cvar::SetValue("sv_wwwBaseURL", kBaseURL);
  Cvar::SetValue("sv_wwwFallbackURL", kFallbackURL);
  Command("download " + pakName_);
  Send();
  Command("wwwdl ack");
  Command("wwwdl fail");
  EXPECT_STREQ(Slot().downloadName, "");
  EXPECT_EQ(Slot().state, CS_PRIMED);
  EXPECT_TRUE(GamestateArrived());

  // The request again: the fallback, in every message until the client acknowledges it.
  Command("download " + pakName_);
  for (int i = 0; i < 2; ++i) {
    ServerMessage message = Send();
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].bytes, std::string(kFallbackURL) + "/" + pakName_);
    EXPECT_EQ(message.parts[0].baseLength, int(std::strlen(kFallbackURL)) + 1);
  }
  EXPECT_EQ(CountLogged(capture_, "clientDownload: sending client 'fetcher' to fallback URL '" +
                                      std::string(kFallbackURL) + "'"),
            1);
  Command("wwwdl ack");
  Command("wwwdl chkfail");
  EXPECT_TRUE(Logged(capture_, "client 'fetcher' reports that the redirect download for '" +
                                   pakName_ + "' had wrong checksum."));
  EXPECT_STREQ(Slot().downloadName, "");

  // Without a fallback URL the server sends the file itself.
  Cvar::SetValue("sv_wwwFallbackURL", "");
  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send()), Range(0, kWindow - 1));
  EXPECT_TRUE(Logged(capture_,
                     "Client 'fetcher': falling back to regular downloading for failed "
                     "file " +
                         pakName_));
  EXPECT_FALSE(Slot().wwwRedirected);

  // After the fallback, the next request goes to the base URL again.
  Command("download " + pakName_);
  EXPECT_EQ(Send().parts.at(0).bytes, std::string(kBaseURL) + "/" + pakName_);
}

TEST_F(DownloadTest, AURLLongerThanTheClientKeepsIsNotSentAndTheFileIsStreamed) {
  Cvar::SetValue("sv_wwwDownload", "1");
  // With "/" and the package name, one character over 255.
  const std::string base = "http://" + std::string(255 - 7 - 1 - pakName_.size(), 'a');
  Cvar::SetValue("sv_wwwBaseURL", base);
  Command("download " + pakName_);
  EXPECT_EQ(Send().parts.at(0).bytes, base + "/" + pakName_);
  EXPECT_FALSE(Logged(capture_, "longer than 255 characters"));
  Command("stopdl");

  Cvar::SetValue("sv_wwwBaseURL", base + "a");
  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send()), Range(0, kWindow - 1));
  EXPECT_TRUE(Logged(capture_, "Client 'fetcher': download URL for " + pakName_ +
                                   " is longer than 255 characters; not redirecting"));

  // The fallback URL likewise.
  Cvar::SetValue("sv_wwwBaseURL", kBaseURL);
  Cvar::SetValue("sv_wwwFallbackURL", base + "a");
  Command("download " + pakName_);
  Send();
  Command("wwwdl ack");
  Command("wwwdl fail");
  Command("download " + pakName_);
  EXPECT_EQ(Blocks(Send()), Range(0, kWindow - 1));
  EXPECT_EQ(CountLogged(capture_, "is longer than 255 characters; not redirecting"), 2);
}

TEST_F(DownloadTest, UnexpectedAndUnknownHttpReportsDropTheClient) {
  Cvar::SetValue("sv_wwwDownload", "1");
  struct Case {
    const char* what;
    bool redirect;
    bool ack;
    std::string report;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no redirect", false, false, "ack", "SV_WWWDownload: unexpected wwwdl ack"},
      {"done before ack", true, false, "done", "SV_WWWDownload: unexpected wwwdl done"},
      {"fail before ack", true, false, "fail", "SV_WWWDownload: unexpected wwwdl fail"},
      {"later download", true, true, "bbl8r", "SV_WWWDownload: unknown wwwdl subcommand 'bbl8r'"},
      {"unknown", true, true, "resume", "SV_WWWDownload: unknown wwwdl subcommand 'resume'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Admit();
    if (c.redirect) {
      Command("download " + pakName_);
      Send();
    }
    Command("wwwdl");
    EXPECT_EQ(Slot().state, CS_CONNECTED) << "a report without a subcommand is ignored";
    if (c.ack) Command("wwwdl ack");
    Command("wwwdl " + c.report);
    EXPECT_EQ(Slot().state, CS_ZOMBIE);
    EXPECT_NE(Send().commands.back().find(c.reason), std::string::npos);
  }
  EXPECT_TRUE(Logged(capture_, "SV_WWWDownload: unexpected wwwdl 'ack' for client 'fetcher'"));
  EXPECT_TRUE(
      Logged(capture_, "SV_WWWDownload: unknown wwwdl subcommand 'resume' for client 'fetcher'"));
}

TEST_F(DownloadTest, TheDownloadRateSetsBlocksPerMessageAndTheNextMessageTime) {
  struct Case {
    int rate;
    int snapshotMsec;
    const char* maxRate;
    int blocks;
  };
  const Case cases[] = {
      {25000, 50, "42000", 1},   // (1250 + 2048) / 2048
      {90000, 50, "42000", 2},   // limited: (2100 + 2048) / 2048
      {90000, 50, "100000", 3},  // (4500 + 2048) / 2048
      {90000, 50, "0", 1},       // no rate at all: one block per message
      {90000, 1000, "100000", kWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.snapshotMsec << " " << c.maxRate);
    Cvar_Set("sv_dl_maxRate", c.maxRate);
    SetPace(c.rate, c.snapshotMsec);
    Command("download " + pakName_);
    EXPECT_EQ(Blocks(Send()).size(), std::size_t(c.blocks));
  }

  // A client beyond loopback and the LAN rule: while it downloads, the next message is due when
  // the rate allows, not a second later as for other connecting clients.
  Cvar_Set("sv_lanForceRate", "0");
  Cvar_Set("sv_dl_maxRate", "42000");
  SetPace(25000, 50);
  Command("download " + pakName_);
  // Its messages go nowhere; a block makes each longer than the 1500 bytes the rate counts.
  Slot().netchan.remoteAddress.type = NA_BAD;
  SV_SendClientSnapshot(Slot());
  EXPECT_EQ(Slot().nextSnapshotTime - svs.time, SV_RateMsec(true, 25000, 1500));
  EXPECT_EQ(Slot().nextSnapshotTime - svs.time, 61);
  EXPECT_TRUE(Slot().rateDelayed);
  SV_StopDownloadCommand(Slot(), Cmd::Args({"stopdl"}));
  while (Slot().netchan.unsentFragments) Netchan_TransmitNextFragment(&Slot().netchan);
  SV_SendClientSnapshot(Slot());
  EXPECT_EQ(Slot().nextSnapshotTime - svs.time, 1000);
}

}  // namespace
