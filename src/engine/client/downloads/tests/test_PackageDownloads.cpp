// Two real engines over UDP on loopback: the player lacks a package the server runs with and
// fetches it, in blocks from the server or over HTTP from a package server of the test's own.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/tests/ServerProcesses.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/server/tests/DemoServerTest.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;

constexpr std::size_t kPackageBytes = 20000;

// StartServer has to run before StartPlayer, which connects to server_. Only the server is handed
// package_, so a download is the player's one way to get it.
class PackageDownloads : public TestSupport::DemoServerTest {
 protected:
  void StartServer(const Settings& settings) {
    std::vector<std::string> args = {"-set",       "vm.sgame.type", "3",        "-set",
                                     "fs_basepak", "testgame",      "-set",     "fs_extrapaks",
                                     "extra",      "-set",          "net_port", "0",
                                     "-set",       "net_port6",     "0"};
    // Each pair becomes three arguments: {"sv_wwwDownload", "0"} adds -set, sv_wwwDownload and 0,
    // ahead of the map command.
    for (const auto& [name, value] : settings) args.insert(args.end(), {"-set", name, value});
    args.push_back("+devmap demo");
    engine_ = std::make_unique<EngineProcess>(
        EngineProcess::Options{args, false, {}, {{"pkg/extra_1.0.cvk", package_}}});
    ASSERT_TRUE(engine_->WaitForLog(TestSupport::kDemoMapStarted));
    FindServer();
  }

  void StartPlayer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> settings = {"-set", "logs.level.client.pakDownload", "debug",
                                         "-set", "logs.level.client.connection",  "debug"};
    settings.insert(settings.end(), extra.begin(), extra.end());
    settings.push_back("+connect " + Net::AddressToString(server_, true));
    player_ = ClientTest::StartPlayerProcess(settings);
  }

  std::string Fetched() const {
    return TestSupport::ReadFile(player_->HomePath() + "/pkg/extra_1.0.cvk");
  }

  const std::string package_ = FsTest::RandomPackage("extra_1.0.cvk", kPackageBytes, 11);
  std::unique_ptr<EngineProcess> player_;
};

TEST_F(PackageDownloads, TheServerStreamsAMissingPackageAndThePlayerJoins) {
  StartServer({{"sv_wwwDownload", "0"}});
  StartPlayer();
  // The server's log is read meanwhile: a full pipe would stop it.
  ASSERT_TRUE(ClientTest::WaitForLogDraining(*player_, 0, "Connection state 8", {engine_.get()}))
      << player_->Log();
  const std::string& log = player_->Log();
  EXPECT_NE(log.find("Need paks: '@extra_1.0_"), std::string::npos);
  // find returns npos, the largest size_t, for a missing text, so a log without "Connection state
  // 5" fails here too.
  EXPECT_LT(log.find("Connection state 5"), log.find("Received EOF"));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings on a mismatch.
  EXPECT_TRUE(Fetched() == package_) << "the package differs from the server's";
  EXPECT_FALSE(TestSupport::ReadFile(player_->HomePath() + "/pkg/extra_1.0.cvk.tmp").size() > 0);
  EXPECT_TRUE(engine_->WaitForLog("completed"));
}

TEST_F(PackageDownloads, WithoutDownloadsThePlayerIsDropped) {
  StartServer({{"sv_wwwDownload", "0"}});
  StartPlayer({"-set", "cl_allowDownload", "0"});
  EXPECT_TRUE(ClientTest::WaitForLogDraining(
      *player_, 0, "Client is missing paks but downloads are disabled", {engine_.get()}))
      << player_->Log();
  EXPECT_TRUE(Fetched().empty());
}

// A package server: "PAKSERVER" answers with the marker file's text, any ".cvk" with the package,
// a file it does not have and anything else 404; every request's path, user agent and referer go
// to the request log.
constexpr const char* kPackageServer = R"(
import http.server, os, sys
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(root + "/requests", "a") as log:
            log.write("%s|%s|%s\n" % (self.path, self.headers.get("User-Agent"), self.headers.get("Referer")))
        name = "marker" if self.path.endswith("/PAKSERVER") else "package" if self.path.endswith(".cvk") else None
        if name is None or not os.path.exists(root + "/" + name):
            self.send_error(404)
            return
        body = open(root + "/" + name, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs kPackageServer in a python3 child. The constructor returns once the child has printed its
// port or ended; a port of 0 tells the test that no server came up.
class HttpPackageServer {
 public:
  // Without a marker "PAKSERVER" is not found.
  HttpPackageServer(const std::optional<std::string>& marker, const std::string& package) {
    // An empty marker still writes a file, answered with 200 and no body, while nullopt writes
    // none and gives 404. The files are in place before the fork, hence before the first request.
    if (marker) Write("marker", *marker);
    Write("package", package);
    Write("server.py", kPackageServer);
    int fds[2];
    // O_CLOEXEC closes the child's two original ends at exec; the copy dup2 makes on stdout does
    // not carry the flag. On failure pid_ stays -1 and the destructor has nothing to end.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string script = dir_ / "server.py";
    const std::string root = dir_ / "";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      execlp("python3", "python3", script.c_str(), root.c_str(), nullptr);
      // _exit leaves without running the parent's exit handlers or flushing its copied stdio
      // buffers. Without python3 the pipe then ends with no line and port_ becomes 0.
      _exit(127);
    }
    // With the parent's write end open, read would wait forever for a child that died before
    // printing.
    close(fds[1]);
    // The pipe stays open while the server runs: its output must never fail.
    output_ = fds[0];
    std::string line;
    char c = 0;
    // Byte by byte up to the newline, so "49152\n" gives 49152; an end of file before the first
    // digit leaves an empty line, which atoi turns into 0.
    while (line.size() < 16) {
      const ssize_t got = read(output_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n') break;
      line += c;
    }
    port_ = std::atoi(line.c_str());
  }
  ~HttpPackageServer() {
    // kill with 0 or -1 would signal a whole process group or every process within reach. The
    // child is reaped before the pipe closes, and dir_, a member, is destroyed after both.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(output_);
  }
  HttpPackageServer(const HttpPackageServer&) = delete;
  HttpPackageServer& operator=(const HttpPackageServer&) = delete;

  int Port() const { return port_; }
  // The script writes a request's line before it answers, so a request the player has an answer to
  // is in this text.
  std::string Requests() const { return FsTest::ReadDiskFile(dir_ / "requests"); }

 private:
  void Write(const std::string& name, const std::string& bytes) {
    FsTest::WriteFile(dir_ / name, bytes);
  }

  FsTest::TempDir dir_;
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

TEST_F(PackageDownloads, ARedirectFetchesThePackageOverHttpOrFallsBackToTheServer) {
  // The full marker text with a newline is accepted but a true prefix of it is not, which rules
  // out a comparison over the shorter length.
  const struct {
    const char* name;
    std::optional<std::string> marker;
    bool overHttp;
  } cases[] = {
      {"a package server", "ALLOW_UNRESTRICTED_DOWNLOAD\n", true},
      {"a marker with other text", "DENY", false},
      {"a marker cut short", "ALLOW_UNRESTRICTED", false},
      {"an empty marker", "", false},
      {"no marker", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpPackageServer http(c.marker, package_);
    ASSERT_NE(http.Port(), 0);
    StartServer({{"sv_wwwDownload", "1"},
                 {"sv_wwwBaseURL", "127.0.0.1:" + std::to_string(http.Port()) + "/pkg"}});
    StartPlayer();
    // The server's log is read meanwhile: a full pipe would stop it.
    ASSERT_TRUE(ClientTest::WaitForLogDraining(*player_, 0, "Connection state 8", {engine_.get()}))
        << player_->Log();
    EXPECT_TRUE(Fetched() == package_) << "the package differs from the server's";
    const std::string& log = player_->Log();
    // Comparing with c.overHttp checks both ways: the line must appear in the first case and be
    // absent in the others.
    EXPECT_EQ(log.find("Finished WWW download") != std::string::npos, c.overHttp) << log;
    EXPECT_EQ(log.find("Download server failed PAKSERVER check") != std::string::npos, !c.overHttp);
    // After "wwwdl fail" the server's next gamestate sends the package itself.
    EXPECT_EQ(log.find("Received EOF") != std::string::npos, !c.overHttp) << log;
    if (!c.overHttp) {
      EXPECT_TRUE(engine_->WaitForLog("falling back to regular downloading for failed file"))
          << engine_->Log();
    }
    const std::string requests = http.Requests();
    EXPECT_NE(requests.find("/pkg/PAKSERVER|Brindlemarch/0.55.2 libcurl/"), std::string::npos)
        << requests;
    EXPECT_NE(requests.find("|bxq://" + Net::AddressToString(server_, true)), std::string::npos)
        << requests;
    // The bar ends the path in a log line, so this finds requests for a package. After a failed
    // marker check the player must not ask for one.
    EXPECT_EQ(requests.find(".cvk|") != std::string::npos, c.overHttp) << requests;
    // Both engines end while http still runs; the next case starts its own pair.
    player_.reset();
    engine_.reset();
  }
}

}  // namespace
