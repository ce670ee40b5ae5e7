/*
 * Takes native modules through their whole life: start and handshake, the first message, shutdown
 * and reaping, and the ways each of these can fail. A test installs built modules under the
 * library directory, constructs a host, sets vm.<name>.type to 2 for a child process or 3 for a
 * library on a thread, and then calls Create, SendInitMessage and FreeVM. The host comes before
 * the type in each of these tests, and the type takes effect at the next Create. Results are read
 * from the process id, the open descriptors, the drop messages and the captured log.
 */
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Command.h"
#include "engine/vm/tests/ModuleTestSupport.h"

namespace {

using TestSupport::ExpectDrop;
using VMTest::BuiltFile;
using VMTest::Logged;
using VMTest::TestHost;

// Long enough for a module that ignores the exit message to finish after being given up on.
constexpr auto kStubbornModuleLinger = std::chrono::milliseconds(1500);

// The helpers place both forms of a module as <name>-native-exe and <name>-native-dll.so in lib_,
// the paths a host derives from its own name and type.
class ModuleLifecycleTest : public VMTest::ModuleTest {
 protected:
  void InstallTestGame() {
    for (const char* name : {"sgame", "cgame"}) {
      VMTest::InstallProgram(lib_ + "/" + name + "-native-exe",
                             BuiltFile(std::string(name) + "-native-exe"));
      VMTest::InstallLibrary(lib_ + "/" + name + "-native-dll.so",
                             BuiltFile(std::string(name) + "-native-dll.so"));
    }
  }
  // The misbehaving module under the name of the way it misbehaves.
  void InstallMisbehaving(const std::string& kind) {
    VMTest::InstallProgram(lib_ + "/" + kind + "-native-exe", BuiltFile("misbehave-native-exe"));
    VMTest::InstallLibrary(lib_ + "/" + kind + "-native-dll.so",
                           BuiltFile("misbehave-native-dll.so"));
  }
  // This only changes the cvar; a module that is already running keeps its form until the host
  // creates again.
  static void SetType(const std::string& name, int type) {
    Cvar::SetValue("vm." + name + ".type", std::to_string(type));
  }
};

std::string ReadProcFile(const std::string& path) {
  // Files under /proc report no useful size, so the text is read to its end. Zero bytes inside it
  // are kept, and a file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<int> OpenDescriptors(const std::string& proc) {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

bool IsChildOfOurs(int pid) {
  int status;
  // WNOHANG makes waitpid answer at once: 0 for a child that is still running, -1 for a process id
  // that was already reaped.
  return waitpid(pid, &status, WNOHANG) == 0;
}

TEST_F(ModuleLifecycleTest, TestGameModulesStartAnswerAndStopInBothNativeForms) {
  InstallTestGame();
  for (int type : {2, 3}) {
    for (const char* name : {"sgame", "cgame"}) {
      SCOPED_TRACE(std::string(name) + " type " + std::to_string(type));
      // New descriptors take the lowest free number, so this number moves up while one is held and
      // comes back once it is closed.
      const int baseline = TestSupport::LowestFreeFd();
      {
        // The inner scope destroys the host before the descriptor check at the end of the loop
        // body.
        TestHost host(name);
        SetType(name, type);
        host.Create();
        const std::string file = type == 2 ? "-native-exe" : "-native-dll.so";
        EXPECT_TRUE(Logged(capture_, "Loading VM module " + lib_ + "/" + name + file + "..."));
        EXPECT_TRUE(Logged(capture_, std::string("Loaded ") + name + " VM module in "));
        if (type == 2) {
          EXPECT_NE(host.Pid(), -1);
          // The engine keeps its own end only.
          EXPECT_EQ(TestSupport::LowestFreeFd(), baseline + 1);
        } else {
          // The library runs on a thread of this process, so there is no process id to report.
          EXPECT_EQ(host.Pid(), -1);
        }

        host.SendInitMessage();
        if (std::string(name) == "sgame") {
          // Only the sgame module is asked for these tables. Array elements are listed one by one,
          // as "viewangles[0]" shows, and the last field at offset 112 leaves 4 bytes up to the
          // state size of 116.
          VM::NetcodeTables tables = host.GetNetcodeTables();
          EXPECT_EQ(tables.playerStateSize, 116u);
          ASSERT_EQ(tables.playerStateFields.size(), 10u);
          EXPECT_EQ(tables.playerStateFields[4].name, "viewheight");
          EXPECT_EQ(tables.playerStateFields[4].offset, 80);
          EXPECT_EQ(tables.playerStateFields[4].bits, -8);
          EXPECT_EQ(tables.playerStateFields[6].name, "viewangles[0]");
          EXPECT_EQ(tables.playerStateFields[6].offset, 100);
          EXPECT_EQ(tables.playerStateFields[9].name, "commandTime");
          EXPECT_EQ(tables.playerStateFields[9].offset, 112);
        }

        // The id is saved first because FreeVM resets it to -1. The log is cleared so that the
        // checks below see only what stopping the module wrote.
        const int pid = host.Pid();
        capture_.Clear();
        host.FreeVM();
        EXPECT_EQ(host.Pid(), -1);
        if (type == 2) {
          EXPECT_FALSE(IsChildOfOurs(pid)) << "the module process was not reaped";
        } else {
          EXPECT_TRUE(Logged(capture_, "Waiting for the VM thread..."));
        }
        // A clean stop leaves neither message: "detaching" means the thread was given up on, and
        // "VM exited" reports a signal or a non-zero exit code.
        EXPECT_FALSE(Logged(capture_, "detaching")) << "the module did not stop";
        EXPECT_FALSE(Logged(capture_, "VM exited")) << "the module did not end cleanly";

        // FreeVM may be called on a host that has no module, and must then do nothing, not even
        // log.
        capture_.Clear();
        host.FreeVM();
        EXPECT_TRUE(capture_.Lines().empty()) << "a second FreeVM did something";
      }
      EXPECT_EQ(TestSupport::LowestFreeFd(), baseline) << "a descriptor stayed open";
    }
  }
}

TEST_F(ModuleLifecycleTest, ChangingTheTypeStopsTheOldModuleItsOwnWay) {
  InstallTestGame();
  TestHost host("sgame");
  SetType("sgame", 3);
  host.Create();
  host.SendInitMessage();

  // The cvar already says 2 while a library is still running. Create must stop the old module by
  // the form it was started in, so the log has to show the wait for its thread.
  SetType("sgame", 2);
  capture_.Clear();
  host.Create();
  EXPECT_TRUE(Logged(capture_, "Waiting for the VM thread..."));
  EXPECT_EQ(host.Type(), VM::VMType::NativeExe);
  const int pid = host.Pid();
  ASSERT_NE(pid, -1);
  host.SendInitMessage();

  // In the other direction the old module is a process and must be reaped, even though the cvar
  // now asks for a library.
  SetType("sgame", 3);
  host.Create();
  EXPECT_FALSE(IsChildOfOurs(pid)) << "the old process was not reaped";
  EXPECT_EQ(host.Pid(), -1);
  host.SendInitMessage();
}

TEST_F(ModuleLifecycleTest, TheModuleProcessGetsNothingButItsSocket) {
  if (VMTest::Emulated()) GTEST_SKIP() << "under emulation the child is the emulator";
  InstallMisbehaving("flags2");
  TestHost host("flags2");
  SetType("flags2", 2);
  host.Create();
  const std::string proc = "/proc/" + std::to_string(host.Pid());

  // The child starts with an empty environment, so no variable of the engine reaches it.
  EXPECT_EQ(ReadProcFile(proc + "/environ"), "");
  // The arguments in cmdline are separated by zero bytes. The second one is the number of the
  // descriptor on which the module finds its socket.
  std::istringstream cmdline(ReadProcFile(proc + "/cmdline"));
  std::string argv0;
  std::string argv1;
  std::getline(cmdline, argv0, '\0');
  std::getline(cmdline, argv1, '\0');
  EXPECT_EQ(argv0, lib_ + "/flags2-native-exe");

  // Standard error, the module's end of the pair under the number it was given, and whatever this
  // test program itself inherited without close-on-exec; neither standard input nor output.
  std::set<int> expected = {STDERR_FILENO, std::stoi(argv1)};
  for (int fd : OpenDescriptors("/proc/self")) {
    // Descriptors without close-on-exec survive into the child whatever the engine does, so they
    // are added to the expected set. Numbers up to standard error are left out here, because
    // standard input and output must not appear.
    if (fd > STDERR_FILENO && !TestSupport::IsCloseOnExec(fd)) expected.insert(fd);
  }
  // Comparing the whole sets catches a missing descriptor as well as an extra one.
  EXPECT_EQ(OpenDescriptors(proc), expected);
}

TEST_F(ModuleLifecycleTest, TheHandshakeRefusesOtherAbis) {
  struct Case {
    const char* kind;
    const char* message;  // empty: accepted
  } cases[] = {
      {"older",
       "Couldn't load the older gamelogic module: it is built for an older version of "
       "Corvex engine"},
      {"newer",
       "Couldn't load the newer gamelogic module: it is built for a newer version of "
       "Corvex engine"},
      {"newest",
       "Couldn't load the newest gamelogic module: it is built for a newer version of "
       "Corvex engine"},
      {"abi054",
       "Couldn't load the abi054 gamelogic module: it uses ABI version 0.54 but this "
       "Corvex engine uses 0.55"},
      {"compat",
       "Couldn't load the compat gamelogic module: it has compatibility-breaking ABI "
       "changes but Corvex engine uses the vanilla 0.55 ABI"},
      {"flags2", ""},
  };
  // Each kind gets its own host and file name, as the message quotes the module's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    InstallMisbehaving(c.kind);
    TestHost host(c.kind);
    SetType(c.kind, 2);
    // An empty message marks the kind that passes the handshake, so the loop also shows that an
    // acceptable module is let in.
    if (*c.message == '\0') {
      host.Create();
    } else {
      ExpectDrop([&] { host.Create(); }, c.message);
    }
    // A refused module still runs until it is freed.
    EXPECT_NE(host.Pid(), -1);
    host.FreeVM();
  }

  // In process, the refused module's thread ends with its connection.
  InstallMisbehaving("older");
  TestHost host("older");
  SetType("older", 3);
  ExpectDrop([&] { host.Create(); },
             "Couldn't load the older gamelogic module: it is built for an older version of "
             "Corvex engine");
  // Clearing the log here ties the message below to FreeVM, which has to wait for the thread even
  // though Create ended in a drop.
  capture_.Clear();
  host.FreeVM();
  EXPECT_TRUE(Logged(capture_, "Waiting for the VM thread..."));
}

TEST_F(ModuleLifecycleTest, TheTimeoutEndsASilentModule) {
  // A low timeout keeps the test short, since both kinds have to run into it.
  Cvar::SetValue("vm.timeout", "1");
  for (const char* kind : {"silent", "mute"}) {
    SCOPED_TRACE(kind);
    InstallMisbehaving(kind);
    TestHost host(kind);
    SetType(kind, 2);
    const auto timeout = "IPC: Timed out while waiting for VM message";
    // The silent module fails during the handshake, inside Create. The mute one gets through it
    // and fails only when the first message goes unanswered.
    if (std::string(kind) == "silent") {
      ExpectDrop([&] { host.Create(); }, timeout);
    } else {
      host.Create();
      ExpectDrop([&] { host.SendInitMessage(); }, timeout);
    }
    // Neither is called again.
    EXPECT_TRUE(host.ConnectionLost());
    // Losing the connection does not clean up the module; the host still has to be freed.
    host.FreeVM();
  }
}

TEST_F(ModuleLifecycleTest, AHostileModuleEndsInADrop) {
  InstallMisbehaving("garbage");
  TestHost garbage("garbage");
  SetType("garbage", 2);
  garbage.Create();
  ExpectDrop([&] { garbage.SendInitMessage(); }, "IPC: Message with invalid header");
  garbage.FreeVM();

  InstallMisbehaving("crash");
  TestHost crash("crash");
  SetType("crash", 2);
  crash.Create();
  ExpectDrop([&] { crash.SendInitMessage(); }, "IPC: Socket closed by remote end");
  // The drop shows only that the socket closed. Waiting for the process to end makes sure FreeVM
  // finds its real status, the abort signal 6, and not a process that is still going down.
  VMTest::WaitUntilEnded(crash.Pid());
  crash.FreeVM();
  EXPECT_TRUE(Logged(capture_, "VM exited with signal 6: Aborted"));
}

TEST_F(ModuleLifecycleTest, AModuleThatAlreadyEndedIsReapedWithItsStatus) {
  struct Case {
    const char* kind;
    const char* warning;  // empty: none
  } cases[] = {
      {"exit0", ""},
      {"exit3", "VM exited with non-zero exit code 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    InstallMisbehaving(c.kind);
    TestHost host(c.kind);
    SetType(c.kind, 2);
    host.Create();
    // The module has to be gone before FreeVM, so that the exit code read is its own and not the
    // result of being stopped.
    VMTest::WaitUntilEnded(host.Pid());
    capture_.Clear();
    host.FreeVM();
    if (*c.warning == '\0') {
      // Exit code 0 is a normal end and is not reported; only other codes give a warning.
      EXPECT_FALSE(Logged(capture_, "VM exited"));
    } else {
      EXPECT_TRUE(Logged(capture_, c.warning));
    }
    EXPECT_EQ(host.Pid(), -1);
  }
}

TEST_F(ModuleLifecycleTest, AThreadThatDoesNotStopIsGivenUpOnAndItsLibraryKept) {
  InstallMisbehaving("stubborn");
  TestHost host("stubborn");
  SetType("stubborn", 3);
  host.Create();
  // FreeVM returns although the module ignores the request to stop. It waits for a limited time
  // and then detaches the thread, whose code must stay loaded.
  host.FreeVM();
  EXPECT_TRUE(
      Logged(capture_, "The VM thread doesn't seem to stop, detaching it (bad things WILL ensue)"));

  // The same library must not start again while its old thread may still run in it.
  const std::string path = lib_ + "/stubborn-native-dll.so";
  // The refusal is found by the library's path, and it comes both as a drop and as a line in the
  // log.
  ExpectDrop([&] { host.Create(); },
             "VM: Could not start " + path + ": its previous thread is still running");
  EXPECT_TRUE(Logged(capture_, "VM: " + path +
                                   " still runs on a thread that did not stop; not starting it "
                                   "again"));

  // Once it has ended, the library (still loaded) starts again.
  std::this_thread::sleep_for(kStubbornModuleLinger);
  host.Create();
  host.FreeVM();
  // The second thread was given up on in the same way, so it gets time to finish before the
  // fixture is torn down.
  std::this_thread::sleep_for(kStubbornModuleLinger);
}

// Finds the file of a library that this program has loaded and that exports no vmMain.
std::string LoadedLibraryWithoutVmMain() {
  Dl_info info;
  // dladdr finds the loaded object that contains an address, here that of a function from the C++
  // runtime library. It returns 0 when no object matches, which becomes the empty string that the
  // caller checks for.
  if (dladdr(reinterpret_cast<void*>(&std::terminate), &info) == 0) return "";
  return info.dli_fname;
}

TEST_F(ModuleLifecycleTest, ALibraryThatCannotRunDrops) {
  TestHost missing("missing");
  SetType("missing", 3);
  // Only the beginning is compared, because the text after the colon comes from the dynamic loader
  // and differs between systems.
  VMTest::ExpectDropStartingWith(
      [&] { missing.Create(); },
      "VM: Failed to load shared library VM " + lib_ + "/missing-native-dll.so: ");

  const std::string library = LoadedLibraryWithoutVmMain();
  ASSERT_FALSE(library.empty());
  // The link leads to a real library, so loading succeeds and the failure comes at the next step,
  // the lookup of vmMain.
  std::filesystem::create_symlink(library, lib_ + "/nomain-native-dll.so");
  TestHost noMain("nomain");
  SetType("nomain", 3);
  VMTest::ExpectDropStartingWith(
      [&] { noMain.Create(); },
      "VM: Could not find vmMain function in " + lib_ + "/nomain-native-dll.so: ");
  noMain.FreeVM();
}

TEST_F(ModuleLifecycleTest, AProgramThatCannotStartDrops) {
  if (VMTest::Emulated()) GTEST_SKIP() << "under emulation a failed exec shows only in the child";
  TestHost host("absent");
  SetType("absent", 2);
  // The failed exec is reported back to the engine, so the drop comes from Create itself and not
  // from a later timeout. No process id is kept, and nothing is left to reap.
  ExpectDrop([&] { host.Create(); }, "VM: Failed to spawn process: No such file or directory");
  EXPECT_EQ(host.Pid(), -1);
}

// Prints where a remote console would: away from the local console.
class RemoteEnvironment : public Cmd::DefaultEnvironment {
 public:
  // The output is thrown away; what matters is that commands run in this environment do not count
  // as coming from the local console.
  void Print(const std::string&) override {}
};

TEST_F(ModuleLifecycleTest, OnlyTheLocalUserChoosesWhatCodeRuns) {
  TestHost host("guarded");
  // Without an environment argument the text counts as the local user's, so both values are
  // accepted.
  Cmd::ExecuteCommandLine("set vm.guarded.type 2", false);
  Cmd::ExecuteCommandLine("set vm.guarded.debug on", false);
  EXPECT_EQ(Cvar::GetValue("vm.guarded.type"), "2");
  EXPECT_EQ(Cvar::GetValue("vm.guarded.debug"), "on");

  // A module's system call may set other cvars, but not these; the default is always allowed.
  host.onSyscall = [](uint32_t) {
    // The handler runs inside the system call, so these changes count as the module's. The type
    // stays at 2, debug may go to "off" because that is its default, and logSyscalls is not
    // restricted.
    Cvar::SetValue("vm.guarded.type", "3");
    Cvar::SetValue("vm.guarded.debug", "off");
    Cvar::SetValue("vm.guarded.logSyscalls", "on");
  };
  IPC::Reader empty;
  host.DispatchSyscall(IPC::Id(4, 2), empty);
  EXPECT_EQ(Cvar::GetValue("vm.guarded.type"), "2");
  EXPECT_EQ(Cvar::GetValue("vm.guarded.debug"), "off");
  EXPECT_EQ(Cvar::GetValue("vm.guarded.logSyscalls"), "on");
  EXPECT_TRUE(Logged(capture_,
                     "Value '3^*' is not valid for cvar vm.guarded.type: can only be "
                     "changed from the local console or configuration files"));

  // Text run or queued for a remote console (or for a module, in its own environment).
  RemoteEnvironment remote;
  Cmd::ExecuteCommandLine("set vm.guarded.type 3", false, &remote);
  // This change is queued and runs only in the call below, so the check shows that queued text
  // keeps the environment it came from.
  Cmd::QueueCommandTextAt("set vm.guarded.debug on", false, &remote, true);
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("vm.guarded.type"), "2");
  EXPECT_EQ(Cvar::GetValue("vm.guarded.debug"), "off");
  // Going back to the default value 0 is accepted even from the remote environment.
  Cmd::ExecuteCommandLine("set vm.guarded.type 0", false, &remote);
  EXPECT_EQ(Cvar::GetValue("vm.guarded.type"), "0");

  // The value refused twice above is accepted from the local user, so it was the source that was
  // refused and not the value.
  Cmd::ExecuteCommandLine("set vm.guarded.type 3", false);
  EXPECT_EQ(Cvar::GetValue("vm.guarded.type"), "3");
}

}  // namespace
