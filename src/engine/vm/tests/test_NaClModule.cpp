// Sandboxed modules start through the NaCl loader, which does not exist here: stand-ins of our own
// in the lib path check and record their arguments and run our native test module on the
// descriptor the loader is told to pass as handle 100.
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/vm/NaClModule.h"
#include "engine/vm/tests/ModuleTestSupport.h"

namespace {

using TestSupport::ExpectDrop;
using VMTest::BuiltFile;
using VMTest::Logged;
using VMTest::TestHost;
using VMTest::WriteFile;
using Strings = std::vector<std::string>;

// Records its arguments, checks the two reservations and runs the loader it was given.
constexpr const char* kBootstrapStandIn = R"(#!/bin/bash
printf '%s\n' "$@" > "${0%/*}/nacl_helper_bootstrap.args"
[[ $2 == --r_debug=0xXXXXXXXXXXXXXXXX && $3 == --reserved_at_zero=0xXXXXXXXXXXXXXXXX ]] || exit 2
loader=$1
shift 3
exec "$loader" "$@"
)";

// Records its arguments, checks the runtime, the module and the handle mapping, and runs the module
// (a script of ours) with the engine's descriptor as handle 100. Its standard error is the loader
// log.
constexpr const char* kLoaderStandIn = R"(#!/bin/bash
printf '%s\n' "$@" > "${0%/*}/nacl_loader.args"
echo "nacl_loader stand-in starting" >&2
while [[ $# -gt 0 && $1 != -B ]]; do shift; done
[[ $# -eq 8 && $3 == -e && $4 == -i && $5 =~ ^100:[0-9]+$ && $6 == -- && $8 == 100 ]] || exit 3
[[ -f $2 && -f $7 ]] || exit 4
fd=${5#100:}
exec 100<&"$fd"
eval "exec $fd<&-"
exec /bin/bash "$7" 100
)";

Strings ReadLines(const std::string& path) {
  std::ifstream in(path);
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Escapes text for the regular expressions of death tests.
std::string Literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Fills the lib path with the four files a start from there needs. Tests may change or remove them
// before Create, since the files are looked up at the start and not when host_ is built, which
// happens before the constructor's body writes them.
class NaClModuleTest : public VMTest::ModuleTest {
 protected:
  NaClModuleTest() {
    WriteFile(lib_ + "/nacl_helper_bootstrap", kBootstrapStandIn, true);
    WriteFile(lib_ + "/nacl_loader", kLoaderStandIn, true);
    WriteFile(lib_ + "/irt_core-armhf.nexe", "integrated runtime stand-in\n", false);
    WriteFile(lib_ + "/sgame-armhf.nexe", Module("sgame"), false);
  }
  ~NaClModuleTest() override {
    // These settings outlive the fixture, so they are put back for the tests that follow. The body
    // runs while host_ still exists, as members are destroyed after it.
    VM::SetMmapMinAddrPath("/proc/sys/vm/mmap_min_addr");
    for (const char* cvar : {"vm.sgame.type", "vm.sgame.debug", "vm.sgame.debugLoader"}) {
      Cvar::SetValue(cvar, Cvar_FindVar(cvar)->resetString);
    }
    Cvar::SetValueForce("vm.nacl.bootstrap", "on");
  }

  // The stand-in of a sandboxed module: runs our native module kind on handle 100.
  static std::string Module(const std::string& kind) {
    // Any kind but "sgame" runs the misbehaving program, and the kind goes along in the second
    // argument: "silent" gives misbehave-native-exe with "silent-native-exe".
    const std::string program = kind == "sgame" ? "sgame-native-exe" : "misbehave-native-exe";
    return VMTest::RunProgramCommand(BuiltFile(program), kind + "-native-exe") + "\n";
  }
  // The loader's arguments from -B on, as the engine must give them for sgame from modulePath.
  Strings ExpectedTail(const std::string& modulePath) const {
    Strings recorded = ReadLines(lib_ + "/nacl_loader.args");
    std::string mapping = recorded.size() >= 4 ? recorded[recorded.size() - 4] : "";
    return {"-B", lib_ + "/irt_core-armhf.nexe", "-e", "-i", mapping, "--", modulePath, "100"};
  }

  TestHost host_{"sgame"};
};

// Calls the function directly and starts nothing; names such as "L" and "M" show that it builds
// the arguments without needing the files. In each case the options come before -B and the tail
// stays the same.
TEST_F(NaClModuleTest, TheLoaderCommandLineFollowsTheOptions) {
  VM::NaClLoaderOptions base;
  base.loader = "L";
  base.irt = "I";
  base.helper = "H";
  base.module = "M";
  base.moduleFd = 7;
  // A fixed machine name keeps the running kernel out of the result; with "armv7l" the defaults
  // add no -Q.
  base.machine = "armv7l";
  const Strings tail = {"-B", "I", "-e", "-i", "100:7", "--", "M", "100"};
  const Strings helper = {"H", "L", "--r_debug=0xXXXXXXXXXXXXXXXX",
                          "--reserved_at_zero=0xXXXXXXXXXXXXXXXX"};
  struct Case {
    const char* what;
    void (*change)(VM::NaClLoaderOptions&);
    Strings head;  // before the tail
    const char* warning;
  } cases[] = {
      {"defaults", [](VM::NaClLoaderOptions&) {}, helper, nullptr},
      {"arm64 kernel",
       [](VM::NaClLoaderOptions& o) { o.machine = "aarch64"; },
       {"H", "L", helper[2], helper[3], "-Q"},
       "Disabling NaCL platform qualification on arm64 kernel architecture."},
      {"arm64 kernel, workaround off",
       [](VM::NaClLoaderOptions& o) {
         o.machine = "aarch64";
         // The workaround is a setting apart from qualification: with it off, an arm64 kernel gets
         // neither -Q nor the warning.
         o.disableQualificationOnArm64 = false;
       },
       helper, nullptr},
      {"no qualification",
       [](VM::NaClLoaderOptions& o) { o.qualification = false; },
       {"H", "L", helper[2], helper[3], "-Q"},
       "Not using NaCl platform qualification."},
      {"no bootstrap helper",
       [](VM::NaClLoaderOptions& o) { o.bootstrap = false; },
       {"L"},
       "Not using NaCl bootstrap helper."},
      {"debugging and a verbose loader",
       [](VM::NaClLoaderOptions& o) {
         o.debug = true;
         o.debugLoader = 3;
       },
       {"H", "L", helper[2], helper[3], "-g", "-vvv"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VM::NaClLoaderOptions options = base;
    c.change(options);
    // Cleared right before the call, so that the check below sees the warnings of this case alone;
    // a second message would fail it too.
    capture_.Clear();
    Strings expected = c.head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(VM::NaClLoaderArguments(options), expected);
    if (c.warning != nullptr) {
      EXPECT_EQ(capture_.Lines(), Strings{std::string("^3Warn: ") + c.warning});
    } else {
      EXPECT_TRUE(capture_.Lines().empty());
    }
  }
}

// Type "1" takes the module from the lib path. The two records together show the chain: the helper
// gets the loader, the reservations and the loader's arguments, and passes on what follows the
// reservations.
TEST_F(NaClModuleTest, ALibPathModuleRunsThroughTheBootstrapHelperAndTheLoader) {
  Cvar::SetValue("vm.sgame.type", "1");
  host_.Create();
  host_.SendInitMessage();
  EXPECT_EQ(host_.GetNetcodeTables().playerStateSize, 116u);
  host_.FreeVM();

  const std::string module = lib_ + "/sgame-armhf.nexe";
  // The test leaves vm.sgame.debugLoader at its default, which gives a single -v.
  Strings loaderArgs = {"-v"};
  for (const std::string& arg : ExpectedTail(module)) loaderArgs.push_back(arg);
  EXPECT_EQ(ReadLines(lib_ + "/nacl_loader.args"), loaderArgs);
  Strings bootstrapArgs = {lib_ + "/nacl_loader", "--r_debug=0xXXXXXXXXXXXXXXXX",
                           "--reserved_at_zero=0xXXXXXXXXXXXXXXXX"};
  bootstrapArgs.insert(bootstrapArgs.end(), loaderArgs.begin(), loaderArgs.end());
  EXPECT_EQ(ReadLines(lib_ + "/nacl_helper_bootstrap.args"), bootstrapArgs);

  EXPECT_TRUE(Logged(capture_, "Loading VM module sgame-armhf.nexe..."));
  // The helper's own path is not in its record, since "$@" leaves out the program name, so it is
  // put in front here. The space before it follows the one in "Using loader args: ", which makes
  // two in the log.
  std::string shown = " " + lib_ + "/nacl_helper_bootstrap";
  for (const std::string& arg : bootstrapArgs) shown += " " + arg;
  EXPECT_TRUE(Logged(capture_, "Using loader args: " + shown));
  EXPECT_EQ(ReadAll(home_ + "/sgame.nacl_loader.log"), "nacl_loader stand-in starting\n");
}

TEST_F(NaClModuleTest, APackagedModuleIsExtractedOverTheOneLeftBefore) {
  const std::string pak = root_ + "/paks/testgame_1.cvkdir";
  std::filesystem::create_directories(pak);
  // To bash the first line is a comment, so the module runs as usual, yet the file differs from
  // the one in the lib path and shows which copy was used.
  WriteFile(pak + "/sgame-armhf.nexe", "# packaged\n" + Module("sgame"), false);
  WriteFile(home_ + "/sgame-armhf.nexe", "left by an earlier start\n", false);
  // The package directory has only just been made, so the list is refreshed before FindPak, whose
  // result is dereferenced at once.
  FS::RefreshPaks();
  FS::PakPath::LoadPak(*FS::FindPak("testgame"), std::nullopt, "", false);

  Cvar::SetValue("vm.sgame.type", "0");
  // Level 0 takes away the -v, the log file and the "Using loader args" line, as the checks below
  // confirm.
  Cvar::SetValue("vm.sgame.debugLoader", "0");
  Cvar::SetValueForce("vm.nacl.bootstrap", "off");
  host_.Create();
  host_.SendInitMessage();
  host_.FreeVM();

  // A package directory's path ends in "/".
  EXPECT_TRUE(Logged(capture_, "Extracting VM module sgame-armhf.nexe from " + pak + "/..."));
  EXPECT_TRUE(Logged(capture_, "Not using NaCl bootstrap helper."));
  EXPECT_EQ(ReadAll(home_ + "/sgame-armhf.nexe"), "# packaged\n" + Module("sgame"));
  EXPECT_EQ(ReadLines(lib_ + "/nacl_loader.args"), ExpectedTail(home_ + "/sgame-armhf.nexe"));
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/nacl_helper_bootstrap.args"));
  EXPECT_FALSE(std::filesystem::exists(home_ + "/sgame.nacl_loader.log"));
  EXPECT_FALSE(Logged(capture_, "Using loader args"));
}

TEST_F(NaClModuleTest, AModuleThatNoPackageProvidesDrops) {
  // The lib path holds a module of this name, but type "0" does not fall back to it.
  Cvar::SetValue("vm.sgame.type", "0");
  ExpectDrop([&] { host_.Create(); },
             "VM: Failed to extract VM module sgame-armhf.nexe: No such file [sgame-armhf.nexe]");
  EXPECT_EQ(host_.Pid(), -1);
}

TEST_F(NaClModuleTest, TheDebugOptionsReachTheLoader) {
  Cvar::SetValue("vm.sgame.type", "1");
  Cvar::SetValue("vm.sgame.debug", "on");
  Cvar::SetValue("vm.sgame.debugLoader", "3");
  // The loader log cannot be made: the module runs without it.
  std::filesystem::create_directory(home_ + "/sgame.nacl_loader.log");
  host_.Create();
  host_.SendInitMessage();
  host_.FreeVM();
  Strings expected = {"-g", "-vvv"};
  for (const std::string& arg : ExpectedTail(lib_ + "/sgame-armhf.nexe")) expected.push_back(arg);
  EXPECT_EQ(ReadLines(lib_ + "/nacl_loader.args"), expected);
  EXPECT_TRUE(Logged(capture_, "Waiting for GDB connection on localhost:4014"));
  EXPECT_TRUE(Logged(capture_, "Couldn't open sgame.nacl_loader.log: Is a directory"));
}

TEST_F(NaClModuleTest, TheTimeoutEndsASilentSandboxedModule) {
  WriteFile(lib_ + "/sgame-armhf.nexe", Module("silent"), false);
  Cvar::SetValue("vm.sgame.type", "1");
  Cvar::SetValue("vm.timeout", "1");
  // The drop comes out of Create itself: the engine already waits for the module there.
  ExpectDrop([&] { host_.Create(); }, "IPC: Timed out while waiting for VM message");
  host_.FreeVM();
}

TEST_F(NaClModuleTest, MissingFilesAreFatalInOrder) {
  Cvar::SetValue("vm.sgame.type", "1");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"sgame-armhf.nexe", "VM module file not found: %s"},
      {"nacl_loader", "NaCl loader not found: %s"},
      {"irt_core-armhf.nexe", "NaCl integrated runtime not found: %s"},
      {"nacl_helper_bootstrap", "NaCl bootstrap helper not found: %s"},
  };
  // Removed from the last checked on, so that each is reported while the later ones are missing.
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
    SCOPED_TRACE(c->file);
    const std::string path = lib_ + "/" + c->file;
    std::filesystem::remove(path);
    // EXPECT_EXIT runs Create in a child process, so its exit with status 1 does not end the
    // tests, and the files removed so far stay missing for the next round.
    EXPECT_EXIT(host_.Create(), ::testing::ExitedWithCode(1),
                Literal(Str::Format(c->message, path)));
  }
}

TEST_F(NaClModuleTest, TheKernelSettingIsReadOnceAndCanEndTheProgram) {
  struct Case {
    const char* text;
    bool tooHigh;
  } cases[] = {
      {"65536\n", false}, {"4096\n", false}, {"65537\n", true}, {"  99999 junk", true},
      {"-70000", false},  {"abc", false},    {"", false},
  };
  const std::string setting = root_ + "/mmap_min_addr";
  for (const Case& c : cases) {
    WriteFile(setting, c.text, false);
    // 65536 is the highest value accepted. Leading spaces and trailing text are passed over, so "
    // 99999 junk" counts as 99999; a negative number, text without digits and an empty file count
    // as not too high, and so does a missing file.
    EXPECT_EQ(VM::MmapMinAddrTooHigh(setting), c.tooHigh) << c.text;
  }
  EXPECT_FALSE(VM::MmapMinAddrTooHigh(root_ + "/missing"));

  Cvar::SetValue("vm.sgame.type", "1");
  WriteFile(setting, "65536\n", false);
  VM::SetMmapMinAddrPath(setting);
  host_.Create();
  host_.FreeVM();
  // Remembered from the first start.
  WriteFile(setting, "65537\n", false);
  // The file is now above the limit, yet this start succeeds because it uses the answer of the
  // first one.
  host_.Create();
  host_.FreeVM();

  // Giving the path again, even the same one, discards the remembered answer, so the next start
  // reads 65537 and exits.
  VM::SetMmapMinAddrPath(setting);
  EXPECT_EXIT(host_.Create(), ::testing::ExitedWithCode(1),
              "Your system is configured with a sysctl option which makes the game unable to "
              "run\\..*echo vm\\.mmap_min_addr=65536 \\| sudo dd "
              "of=/etc/sysctl\\.d/corvexengine-nacl-mmap\\.conf.*sudo /sbin/sysctl --system");
}

}  // namespace
