// Download blocks and redirects written as a server writes them, delivered to a client of the
// test's own process that asked for a package the server's list names: what lands in the home
// path, what the client tells the server, and which malformed blocks end the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/downloads/Downloads.h"
#include "engine/client/tests/ConnectedClient.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/network/Message.h"

namespace {

using ClientTest::ServerPacket;

// The name the server lists carries the checksum. The local name below does not, because no plain
// file is in the way when the client picks it.
constexpr const char* kPackage = "nosuch_1.0_deadbeef.cvk";
constexpr const char* kLocal = "pkg/nosuch_1.0.cvk";
constexpr const char* kSecond = "other_2.0_0badf00d.cvk";

// Only block 0 carries the file's size. The default of -2 announces the length of the bytes given;
// another value is announced as it stands, which lets a test announce more or less than it sends.
void WriteBlock(msg_t* m, int block, const std::string& bytes, int size = -2) {
  MSG_WriteByte(m, svc_download);
  MSG_WriteShort(m, block);
  if (block == 0) MSG_WriteLong(m, size == -2 ? int(bytes.size()) : size);
  MSG_WriteShort(m, int(bytes.size()));
  MSG_WriteData(m, bytes.data(), int(bytes.size()));
}

// Writes the fields in the order BeginRedirect reads them: URL, size, prefix length.
void WriteRedirect(msg_t* m, const std::string& url, int size, int prefix) {
  MSG_WriteByte(m, svc_download);
  MSG_WriteShort(m, -1);
  MSG_WriteString(m, url.c_str());
  MSG_WriteLong(m, size);
  MSG_WriteLong(m, prefix);
}

std::string HomeFile(const std::string& name) {
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(name, FS::OpenMode::MODE_READ, err);
  return err ? "<none>" : file.ReadAll();
}

class Downloads : public ClientTest::ConnectedClient {
 protected:
  Downloads() {
    Cvar::SetValue("logs.level.client.pakDownload", "debug");
    Enter(CA_CONNECTED);
  }
  ~Downloads() override { Cvar_Reset("logs.level.client.pakDownload"); }

  // The gamestate that names the packages; the client asks for the first.
  void Request(const std::string& paks = kPackage) {
    ServerPacket packet(0);
    ClientTest::WriteGamestate(packet.Body(), 0, "\\sv_serverid\\1\\sv_paks\\" + paks, 1);
    Deliver(packet);
  }

  // Acknowledges what the client has had acknowledged so far, so the packet brings only what the
  // callback writes.
  void Send(const std::function<void(msg_t*)>& write) {
    ServerPacket packet(clc.reliableAcknowledge);
    write(packet.Body());
    Deliver(packet);
  }

  // Looks through the whole queue, so it shows that a command was sent but not when; LastCommand
  // covers the order.
  bool Queued(const std::string& command) {
    const std::vector<std::string> commands = QueuedCommands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }
};

TEST_F(Downloads, AFileArrivesInBlocksAndTheNextIsAskedForAfterIt) {
  Request(std::string(kPackage) + " " + kSecond);
  ASSERT_TRUE(drops_.empty()) << drops_[0];
  EXPECT_EQ(cls.state, CA_DOWNLOADING);
  EXPECT_EQ(LastCommand(), std::string("download ") + kPackage);
  EXPECT_EQ(Cvar::GetValue("cl_downloadName"), kPackage);

  // The two chunks add up to the 3500 bytes that block 0 announces.
  const std::string first(3000, 'a');
  const std::string second(500, 'b');
  Send([&](msg_t* m) { WriteBlock(m, 0, first, 3500); });
  EXPECT_EQ(Cvar::GetValue("cl_downloadSize"), "3500");
  EXPECT_EQ(Cvar::GetValue("cl_downloadCount"), "3000");
  EXPECT_TRUE(FS::HomePath::FileExists(std::string(kLocal) + ".tmp"));
  Send([&](msg_t* m) { WriteBlock(m, 1, second); });
  EXPECT_FALSE(Queued(std::string("download ") + kSecond)) << "only after the first is in place";
  // Reaching the announced size does not end the file; the empty chunk does. Only then does the
  // temporary file take its final name.
  Send([&](msg_t* m) { WriteBlock(m, 2, ""); });
  EXPECT_EQ(HomeFile(kLocal), first + second);
  EXPECT_FALSE(FS::HomePath::FileExists(std::string(kLocal) + ".tmp"));
  EXPECT_TRUE(Queued("nextdl 0") && Queued("nextdl 1") && Queued("nextdl 2"));
  // The acknowledgement of block 2 is queued before the list moves on, so the next request is the
  // newest command.
  EXPECT_EQ(LastCommand(), std::string("download ") + kSecond);
  EXPECT_EQ(Cvar::GetValue("cl_downloadName"), kSecond);

  // The second file starts again at block 0, with an announced size of 1.
  Send([&](msg_t* m) { WriteBlock(m, 0, "x"); });
  Send([&](msg_t* m) { WriteBlock(m, 1, ""); });
  EXPECT_EQ(HomeFile("pkg/other_2.0.cvk"), "x");
  // The list is now empty, so the phase ends with the reload and "donedl" instead of another
  // request.
  EXPECT_EQ(LastCommand(), "donedl");
  EXPECT_EQ(Cvar::GetValue("cl_downloadName"), "");
  EXPECT_TRUE(drops_.empty());
}

// Each case sends one message after a fresh request for a single package. When the file is
// finished or abandoned, the list is empty, hence "donedl"; ten bytes against an announced 4 take
// that way through Abandon. The failing redirects have a prefix of 12, which ends inside the host,
// and one of 19, which is the whole URL. Both are refused before a transfer starts, so the test
// needs no HTTP server.
TEST_F(Downloads, CraftedBlocks) {
  const struct {
    const char* name;
    std::function<void(msg_t*)> write;
    std::string drop;         // empty: the connection stays
    std::string file;         // what the package file holds after it, "<none>" for none
    std::string lastCommand;  // the last command queued
  } cases[] = {
      {"an empty block 0 makes an empty file and completes", [](msg_t* m) { WriteBlock(m, 0, ""); },
       "", "", "donedl"},
      {"a block out of order is ignored", [](msg_t* m) { WriteBlock(m, 1, "late"); }, "", "<none>",
       std::string("download ") + kPackage},
      {"a negative size drops with the server's text",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_download);
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, -1);
         // After a negative size the message goes on with a text instead of a chunk, and that text
         // becomes the reason for the drop.
         MSG_WriteString(m, "File not found");
       },
       "File not found", "<none>", ""},
      {"a chunk above 32768 bytes drops",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_download);
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, 40000);
         // The reader takes the short as unsigned, so 40000 comes back as 40000 and not as a
         // negative number. No bytes follow, because the size is refused before any are read.
         MSG_WriteShort(m, 40000);
       },
       "CL_ParseDownload: Invalid size 40000 for download chunk.", "<none>", ""},
      {"a chunk cut short by the end of the message drops before anything is written",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_download);
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, 100);
         // The chunk claims 50 bytes and holds 10. Both are below the announced 100, so it is the
         // end of the message and not the size limit that drops it.
         MSG_WriteShort(m, 50);
         MSG_WriteData(m, "0123456789", 10);
       },
       "CL_ParseDownload: the download chunk runs past the end of the message", "<none>", ""},
      {"more than the announced size stops the download",
       [](msg_t* m) { WriteBlock(m, 0, "0123456789", 4); }, "", "<none>", "donedl"},
      {"a base path that does not end in '/' fails the redirect",
       [](msg_t* m) { WriteRedirect(m, "http://127.0.0.1:1/pkg/x.cvk", 10, 12); }, "", "<none>",
       "wwwdl fail"},
      {"a base path as long as the URL fails the redirect",
       [](msg_t* m) { WriteRedirect(m, "http://127.0.0.1:1/", 10, 19); }, "", "<none>",
       "wwwdl fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(CA_CONNECTED);
    drops_.clear();
    std::error_code ignored;
    // The first case leaves an empty file under this name. If it stayed, the next request would
    // choose the name with the checksum, and the check of the contents would look at the old file.
    FS::HomePath::DeleteFile(kLocal, ignored);
    Request();
    ASSERT_TRUE(drops_.empty());
    Send(c.write);
    if (c.drop.empty()) {
      EXPECT_TRUE(drops_.empty()) << drops_[0];
      EXPECT_NE(cls.state, CA_DISCONNECTED);
      EXPECT_EQ(LastCommand(), c.lastCommand);
    } else {
      ASSERT_EQ(drops_.size(), 1u);
      EXPECT_EQ(drops_[0], c.drop);
      EXPECT_EQ(cls.state, CA_DISCONNECTED);
      // Pins the state's number as well as its name.
      EXPECT_EQ(int(cls.state), 1);
    }
    EXPECT_EQ(HomeFile(kLocal), c.file);
    // Holds for each case: the temporary file was never opened, was moved into place, or was
    // deleted by Abandon.
    EXPECT_FALSE(FS::HomePath::FileExists(std::string(kLocal) + ".tmp"));
  }
}

TEST_F(Downloads, AnUnrequestedBlockIsStoppedAndTheMessageReadOn) {
  // The three layouts a block can have: 0 with a size, 3 without one, and -1 for a redirect.
  for (int block : {0, 3, -1}) {
    SCOPED_TRACE(block);
    Enter(CA_ACTIVE);
    Send([&](msg_t* m) {
      if (block == -1) {
        WriteRedirect(m, "http://example.invalid/pkg/x.cvk", 1, 23);
      } else {
        WriteBlock(m, block, "data");
      }
      // This command arrives intact only if the skipped block was read to its exact end; a byte
      // too few or too many would garble it.
      ClientTest::WriteServerCommand(m, 1, "print after");
    });
    EXPECT_TRUE(drops_.empty());
    EXPECT_EQ(LastCommand(), "stopdl");
    EXPECT_STREQ(clc.serverCommands[1], "print after");
  }
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/home/pkg"));
}

// A name the server lists becomes a file of the home path only when it is a plain package name.
TEST_F(Downloads, NamesThatAreNoPlainFileNamesDropBeforeAnythingIsAsked) {
  // The names are turned away with different messages. The second text is that of
  // CL_BuildDownloadList, which refuses the '/' in the name.
  const struct {
    std::string paks;
    std::string drop;
  } cases[] = {
      {"ba$d_1.0_deadbeef.cvk", "Invalid pak reference from server: ba$d_1.0_deadbeef.cvk"},
      {"sub/dir_1.0_deadbeef.cvk", "Invalid package name sub/dir_1.0_deadbeef.cvk"},
  };
  for (const auto& [paks, drop] : cases) {
    SCOPED_TRACE(paks);
    Enter(CA_CONNECTED);
    drops_.clear();
    Request(paks);
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0], drop);
    // rfind with position 0 tests the start of the command, so this says that no download request
    // is the newest command.
    EXPECT_NE(LastCommand().rfind("download", 0), 0u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/home/pkg"));
}

// A package fetched over HTTP that the server still lists as missing had the wrong checksum: it
// is deleted, and the server's next redirect for it is refused.
TEST_F(Downloads, ABadChecksumAfterARedirectDeletesTheFileAndRefusesTheNextRedirect) {
  // Stands for an earlier redirect: Finished adds the local name to the list in this form.
  clc.redirectedList = std::string("@") + kLocal;
  // What the redirect fetched: in the home path, and on the search path the fixture scans.
  FsTest::WriteZip(root_ + "/home/" + kLocal, {{"some.txt", "other contents"}});
  // DeleteBadChecksums passes over packages that FindPakWithVersion does not know, so the same
  // version must also be on the search path.
  FsTest::WriteZip(root_ + "/paks/nosuch_1.0.cvk", {{"some.txt", "other contents"}});
  FS::PakPath::ClearPaks();
  Request();
  ASSERT_TRUE(drops_.empty()) << drops_[0];
  EXPECT_TRUE(VMTest::Logged(
      capture_,
      std::string("file ") + kLocal + " obtained through download redirect has wrong checksum"));
  EXPECT_FALSE(FS::HomePath::FileExists(kLocal));
  EXPECT_EQ(clc.badChecksumList, std::string("@") + kLocal);
  // The list is emptied after use, so the same file is not reported again by the next gamestate.
  EXPECT_TRUE(clc.redirectedList.empty());
  // With the bad file deleted, the new request uses the plain local name again. That is the name
  // in badChecksumList, so StartCheck refuses before it contacts the address.
  Send([](msg_t* m) { WriteRedirect(m, "http://127.0.0.1:1/pkg/nosuch_1.0_deadbeef.cvk", 3, 23); });
  EXPECT_TRUE(VMTest::Logged(capture_, "refusing redirect to"));
  EXPECT_EQ(LastCommand(), "wwwdl fail");
  EXPECT_TRUE(clc.wwwDlAborting);
}

}  // namespace
