/*
 * Runs a real probe module against the services the engine offers it, once as a child process and
 * once as a library inside the engine's process. A test names a step, the module makes the
 * matching engine calls, and the strings Step returns are compared with the engine's own state,
 * the captured log or the files on disk. The "events" step returns the callbacks the module has
 * received since it was last asked. The fixture starts the module before each body and tears it
 * down afterwards, and a body that ends the module or provokes a drop starts it again itself.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/startup/CrashDump.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/vm/tests/ServicesTestSupport.h"

namespace {

using TestSupport::ExpectDrop;
using VMTest::Logged;
using VMTest::ProbeHost;

using Strings = std::vector<std::string>;

// A command of the engine's own, which the module must not take over or remove.
class EngineCommand : public Cmd::CmdBase {
 public:
  // The BASE flag sets this command apart from those registered for the module, which carry
  // SGAME_VM.
  EngineCommand() : CmdBase(Cmd::BASE) {}
  void Run(const Cmd::Args&) const override {}
};

// The parameter is the value of vm.probe.type: 2 runs the module as a process, 3 as a library, so
// each body runs once per form.
class ServicesTest : public VMTest::ModuleTest, public ::testing::WithParamInterface<int> {
 protected:
  ServicesTest() {
    // Both forms are installed whichever one is tested; the cvar set below, before the start,
    // decides which is loaded.
    VMTest::InstallProgram(lib_ + "/probe-native-exe", VMTest::BuiltFile("probe-native-exe"));
    VMTest::InstallLibrary(lib_ + "/probe-native-dll.so", VMTest::BuiltFile("probe-native-dll.so"));
    Cvar::SetValue("vm.probe.type", std::to_string(GetParam()));
    host_.Start();
  }
  ~ServicesTest() override {
    // The module stops first, so that it makes no more calls while its services go away. Running
    // the queue last keeps text left by one test from executing in the next.
    host_.FreeVM();
    host_.services.reset();
    Cmd::ExecuteQueuedCommands();
  }
  // After a drop the module may be waiting for an answer: start it again.
  void Restart() {
    host_.FreeVM();
    host_.Start();
  }
  std::string Home(const std::string& name) const { return home_ + "/" + name; }

  ProbeHost host_;
};

TEST_P(ServicesTest, CommandsRunAndCompleteInTheModule) {
  host_.Step("addCommand", {"probe_cmd", "a probe command"});
  ASSERT_TRUE(Cmd::CommandExists("probe_cmd"));
  EXPECT_EQ(Cmd::GetCommandMap().find("probe_cmd")->second.cmd->GetFlags(), Cmd::SGAME_VM);

  Cmd::ExecuteCommandLine("probe_cmd one \"two words\"", false);
  const Cmd::CmdBase* cmd = Cmd::GetCommandMap().find("probe_cmd")->second.cmd;
  // Completion is answered by the module: it receives the argument index 1, the split line and the
  // prefix "pr", and returns pairs of candidate and description.
  Cmd::CompletionResult candidates = cmd->Complete(1, Cmd::SplitArgs("probe_cmd pr"), "pr");
  EXPECT_EQ(candidates, (Cmd::CompletionResult{{"prone", "first"}, {"prtwo", "second"}}));
  EXPECT_EQ(host_.Step("events"),
            (Strings{"command probe_cmd one \"two words\"", "complete 1 probe_cmd pr pr"}));

  // A name the engine holds stays the engine's.
  host_.Step("addCommand", {"set", "not the engine's"});
  // The refusal is a logged warning and not a drop, so the same module can go on to the next step
  // without a restart.
  EXPECT_TRUE(
      Logged(capture_, "VM 'SGame' tried to register command 'set' which is already registered"));
  EXPECT_NE(Cmd::GetCommandMap().find("set")->second.cmd->GetFlags(), Cmd::SGAME_VM);
  host_.Step("removeCommand", {"set"});
  EXPECT_TRUE(Cmd::CommandExists("set"));

  // A name the module gave up and the engine took over is not the module's to remove.
  host_.Step("addCommand", {"probe_taken", ""});
  // The engine removes the module's command and puts its own object under the name. The pointer
  // comparison below shows that this very object survives the module's request to remove it.
  Cmd::RemoveCommand("probe_taken");
  EngineCommand engineCommand;
  Cmd::AddCommand("probe_taken", engineCommand, "");
  host_.Step("removeCommand", {"probe_taken"});
  ASSERT_TRUE(Cmd::CommandExists("probe_taken"));
  EXPECT_EQ(Cmd::GetCommandMap().find("probe_taken")->second.cmd, &engineCommand);
  // The command map holds the address of the local engineCommand, so the entry has to go before
  // the object leaves scope.
  Cmd::RemoveCommand("probe_taken");

  host_.Step("removeCommand", {"probe_cmd"});
  EXPECT_FALSE(Cmd::CommandExists("probe_cmd"));

  // Ending the module's game takes its commands away.
  host_.Step("addCommand", {"probe_left", ""});
  // The check comes after both calls, because the commands belong to the services object, which
  // outlives the stopped module until it is reset.
  host_.FreeVM();
  host_.services.reset();
  EXPECT_FALSE(Cmd::CommandExists("probe_left"));
  host_.Start();
}

TEST_P(ServicesTest, CvarsCallTheModuleAndOutliveIt) {
  host_.Step("registerCvar", {"probe_cvar", "a probe cvar", "0", "start"});
  EXPECT_EQ(Cvar::GetValue("probe_cvar"), "start");
  // Each new value is put to the module first. Its refusal leaves the old value in place, yet the
  // event list below shows that it saw the refused text too.
  Cvar::SetValue("probe_cvar", ServicesProbe::kRefusedText);
  EXPECT_EQ(Cvar::GetValue("probe_cvar"), "start");
  Cvar::SetValue("probe_cvar", "fine");
  EXPECT_EQ(Cvar::GetValue("probe_cvar"), "fine");
  EXPECT_EQ(host_.Step("events"), (Strings{"cvar probe_cvar bad", "cvar probe_cvar fine"}));

  // A value set before the module registers is handed to it while the registration waits.
  Cvar::SetValue("probe_early", "configured");
  host_.Step("registerCvar", {"probe_early", "", "0", "default"});
  EXPECT_EQ(host_.Step("events"), Strings{"cvar probe_early configured"});
  EXPECT_EQ(Cvar::GetValue("probe_early"), "configured");

  host_.Step("setCvar", {"probe_plain", "from module"});
  EXPECT_EQ(host_.Step("getCvar", {"probe_plain"}), Strings{"from module"});
  // A missing cvar reads as an empty string, and adding flags to it answers 0, where an existing
  // one answers 1.
  EXPECT_EQ(host_.Step("getCvar", {"probe_missing"}), Strings{""});
  EXPECT_EQ(host_.Step("addFlags", {"probe_missing", "4"}), Strings{"0"});
  EXPECT_EQ(host_.Step("addFlags", {"probe_plain", "4"}), Strings{"1"});

  host_.FreeVM();
  host_.services.reset();
  // The value stays, and setting it calls nobody.
  Cvar::SetValue("probe_cvar", ServicesProbe::kRefusedText);
  // This is the text that was refused above. It is accepted now because the module that judged it
  // is gone.
  EXPECT_EQ(Cvar::GetValue("probe_cvar"), ServicesProbe::kRefusedText);
  host_.Start();
}

TEST_P(ServicesTest, PasswordAndModuleCvarsAreOutOfReach) {
  Cvar::Cvar<std::string> secret("probe_password", "a password", Cvar::SECRET, "hunter2");
  const std::string type = std::to_string(GetParam());
  // The present value is read first so that the module can try to set one that surely differs from
  // it, the same text with "1" appended.
  const std::string debugLoader = Cvar::GetValue("vm.probe.debugLoader");

  // Protected cvars answer just as a missing one would: an empty string here, and 0 from addFlags
  // below.
  EXPECT_EQ(host_.Step("getCvar", {"probe_password"}), Strings{""});
  EXPECT_EQ(host_.Step("getCvar", {"vm.probe.type"}), Strings{""});
  host_.Step("setCvar", {"probe_password", "changed"});
  host_.Step("setCvar", {"vm.probe.debugLoader", debugLoader + "1"});
  EXPECT_EQ(host_.Step("addFlags", {"probe_password", "4"}), Strings{"0"});
  // Registering an existing cvar normally hands its value to the module, as with probe_early in
  // the previous test, so the event list must stay empty here.
  host_.Step("registerCvar", {"probe_password", "", "0", "x"});
  EXPECT_EQ(host_.Step("events"), Strings{}) << "the module saw the value";

  // The same limits hold for command text. These steps try to write protected cvars, to copy them
  // through $name$ expansion, and to reach one indirectly by storing a command in an ordinary cvar
  // and running it with vstr.
  host_.Step("queue", {"set probe_copy \"$probe_password$\"; set probe_password queued"});
  host_.Step("executeAfter", {"set vm.probe.type 0; set probe_type_copy $vm.probe.type$", "1"});
  host_.Step("queue",
             {"set probe_alias_body \"set probe_password via_vstr\"; vstr probe_alias_body"});
  // The queue has to run before the checks, or they would pass without the text ever having been
  // tried.
  Cmd::ExecuteQueuedCommands();

  EXPECT_EQ(secret.Get(), "hunter2");
  EXPECT_EQ(Cvar::GetValue("probe_copy"), "");
  EXPECT_EQ(Cvar::GetValue("vm.probe.type"), type);
  EXPECT_EQ(Cvar::GetValue("vm.probe.debugLoader"), debugLoader);
  EXPECT_EQ(Cvar::GetValue("probe_type_copy"), "");
  EXPECT_EQ(Cvar::GetCvarMap().find("probe_password")->second->flags & Cvar::SERVERINFO, 0);

  // Text that stays within reach runs.
  host_.Step("queue", {"set probe_queued ok"});
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("probe_queued"), "ok");
}

TEST_P(ServicesTest, LogLinesReachTheMaskedTargetsWithoutControlCharacters) {
  capture_.Clear();
  // Only the control bytes 0x1b and 7 are dropped: the "[2J" after the first stays as plain text,
  // and so does the tab. The last argument is the target mask, and with 0 the second line reaches
  // no target.
  host_.Step("log", {std::string("probe esc ") + char(0x1b) + "[2J" + char(7) + "\tend", "1"});
  host_.Step("log", {"probe nowhere", "0"});
  EXPECT_EQ(capture_.Lines(), Strings{"probe esc [2J\tend"});
}

TEST_P(ServicesTest, FileHandlesStayUnderGameAndWithTheirOwner) {
  // Mode 0 reads, 1 writes and 2 appends. The answer is a result followed by the handle: the
  // result is the file's length when opening to read, 0 when opening to write or append, and -1 on
  // refusal.
  auto open = [&](const std::string& name, bool wantHandle, int mode) {
    return host_.Step("open", {name, wantHandle ? "1" : "0", std::to_string(mode)});
  };
  Strings written = open("scores.txt", true, 1);
  ASSERT_EQ(written[0], "0");
  EXPECT_EQ(host_.Step("write", {written[1], "first"}), Strings{"5"});
  host_.Step("close", {written[1]});
  Strings appended = open("scores.txt", true, 2);
  ASSERT_EQ(appended[0], "0");
  host_.Step("write", {appended[1], "+more"});
  host_.Step("close", {appended[1]});
  EXPECT_EQ(FsTest::ReadDiskFile(Home("game/scores.txt")), "first+more");

  // Reading without asking for a handle is a test for existence: 1 if the file is there, 0 if not,
  // and the handle stays 0.
  EXPECT_EQ(open("scores.txt", false, 0), (Strings{"1", "0"}));
  EXPECT_EQ(open("absent.txt", false, 0), (Strings{"0", "0"}));
  // Writing without a handle is refused, and creates nothing.
  EXPECT_EQ(open("nohandle.txt", false, 1), (Strings{"-1", "0"}));
  EXPECT_FALSE(std::filesystem::exists(Home("game/nohandle.txt")));
  // From game/ this path would land in the home directory itself, so the disk is checked as well
  // as the answer.
  EXPECT_EQ(open("../escape.txt", true, 1)[0], "-1");
  EXPECT_FALSE(std::filesystem::exists(Home("escape.txt")));

  Strings reading = open("scores.txt", true, 0);
  ASSERT_EQ(reading[0], "10");
  EXPECT_EQ(host_.Step("read", {reading[1], "5"}), Strings{"first"});
  EXPECT_EQ(host_.Step("tell", {reading[1]}), Strings{"5"});
  // Four bytes before the end of the 10-byte "first+more" is offset 6, where "more" begins. The
  // huge read that follows is cut to the 4 bytes left.
  EXPECT_EQ(host_.Step("seek", {reading[1], "-4", std::to_string(FS_SEEK_END)}), Strings{"0"});
  EXPECT_EQ(host_.Step("read", {reading[1], "4000000000"}), Strings{"more"});
  EXPECT_EQ(host_.Step("length", {reading[1]}), Strings{"10"});

  // Handles the module left open close with its services.
  const int handle = std::stoi(reading[1]);
  host_.FreeVM();
  host_.services.reset();
  EXPECT_FALSE(FS_HandleData(handle).isOpen);
  host_.Start();

  // The engine opens this file for itself, so knowing the number of the handle does not let the
  // module use it.
  const fsHandle_t engineHandle = FS_FOpenFileWrite("engine.txt");
  ExpectDrop(
      [&] {
        host_.Step("write", {std::to_string(engineHandle), "x"});
      },
      "VM 2 tried to access file handle it doesn't own");
  // The services do not own this handle and would not close it, so the test does.
  FS_FCloseFile(engineHandle);
  Restart();
  ExpectDrop([&] { open("scores.txt", true, 7); }, "FS_Game_FOpenFileByMode: bad mode 7");
  Restart();
}

TEST_P(ServicesTest, ListingsFillTheModulesBuffer) {
  FsTest::WriteFile(Home("game/list/a.cfg"), "a");
  FsTest::WriteFile(Home("game/list/bb.cfg"), "b");
  // The buffer has 10 bytes. With their terminators "a.cfg" takes 6 and "bb.cfg" 7, together 13,
  // so one name fits in either order and the count is 1.
  Strings listed = host_.Step("list", {"list", ".cfg", "10", "0"});
  ASSERT_EQ(listed[0], "1");
  // Either file may come first; one fits, the rest of the buffer stays zero.
  const std::string& names = listed[1];
  ASSERT_EQ(names.size(), 10u);
  EXPECT_TRUE(names.starts_with(std::string("a.cfg\0", 6)) ||
              names.starts_with(std::string("bb.cfg\0", 7)));
  // The longer name fills bytes 0 to 6, so the last 3 are zero whichever file came first.
  EXPECT_EQ(names.substr(7), std::string(3, '\0'));

  // The extension "/" asks for subdirectories: "sub" with its terminator takes 4 of the 16 bytes,
  // and 12 zeros follow.
  std::filesystem::create_directories(Home("game/list/sub"));
  EXPECT_EQ(host_.Step("list", {"list", "/", "16", "0"}),
            (Strings{"1", std::string("sub\0", 4) + std::string(12, '\0')}));
  EXPECT_EQ(host_.Step("list", {"$modlist", "", "4", "0"}), (Strings{"0", std::string(4, '\0')}));
  ExpectDrop(
      [&] {
        host_.Step("list", {"list", "", "4000000000", "0"});
      },
      "VM 'SGame' asked for a file list of 4000000000 bytes, more than the 1048576 allowed");
  Restart();
}

TEST_P(ServicesTest, PackagedFilesThroughHandlesAndDescriptors) {
  FsTest::WriteZip(root_ + "/paks/probe_1.cvk", {{"probe/data.txt", "packaged bytes"}});
  // The package was written while the engine was running, so the list of known packages has to be
  // read again before it can be found.
  FS::RefreshPaks();
  EXPECT_EQ(host_.Step("pakExists", {"probe"}), Strings{"1"});
  EXPECT_EQ(host_.Step("pakExists", {"nothing"}), Strings{"0"});
  // A package that is known but not loaded does not serve its files; the same open succeeds once
  // loadPak has run.
  EXPECT_EQ(host_.Step("openPak", {"probe/data.txt"}), (Strings{"-1", "0"}));
  EXPECT_EQ(host_.Step("loadPak", {"probe", ""}), Strings{"1"});

  Strings opened = host_.Step("openPak", {"probe/data.txt"});
  ASSERT_EQ(opened[0], "14");
  EXPECT_EQ(host_.Step("read", {opened[1], "100"}), Strings{"packaged bytes"});
  EXPECT_EQ(host_.Step("length", {opened[1]}), Strings{"14"});
  host_.Step("close", {opened[1]});

  Strings snapshot = host_.Step("fsSnapshot", {"probe/data.txt"});
  ASSERT_EQ(snapshot.size(), 5u);
  EXPECT_EQ(snapshot[0], home_);
  EXPECT_EQ(snapshot[1], lib_);
  EXPECT_EQ(snapshot[3], "1");
  EXPECT_EQ(snapshot[4], "packaged bytes");
  // A zip package has no timestamps of its members; an index past the list loads nothing.
  EXPECT_EQ(host_.Step("fsPakTimestamp", {"0", "probe/data.txt"}), Strings{"absent"});
  // Element 2 of the snapshot is passed back as the index, one past the packages in the list.
  host_.Step("fsLoadPak", {snapshot[2], ""});
  // Loaded packages are state of the whole engine, so they are unloaded here to keep them from
  // later tests.
  FS::PakPath::UnloadAll();
}

TEST_P(ServicesTest, HomePathCallsAreConfinedToGame) {
  FsTest::WriteFile(Home("game/a.txt"), "moved");
  // This file lies in the home directory, one level above game/. The calls below must answer for
  // it as for a missing file, and the last check finds it still on disk.
  FsTest::WriteFile(Home("autogen.cfg"), "outside");
  EXPECT_EQ(host_.Step("fsExists", {"a.txt"}), Strings{"1"});
  EXPECT_EQ(host_.Step("fsExists", {"../autogen.cfg"}), Strings{"0"});
  EXPECT_NE(host_.Step("fsTimestamp", {"a.txt"}), Strings{"absent"});
  EXPECT_EQ(host_.Step("fsTimestamp", {"../autogen.cfg"}), Strings{"absent"});
  std::filesystem::create_directories(Home("game/sub"));
  EXPECT_EQ(host_.Step("fsMove", {"a.txt", "sub/b.txt"}), Strings{"1"});
  EXPECT_EQ(FsTest::ReadDiskFile(Home("game/sub/b.txt")), "moved");
  // After the move only the directory is left at the top, marked by a trailing slash. A missing
  // directory answers "absent", which is distinct from an empty list.
  EXPECT_EQ(host_.Step("fsList", {""}), Strings{"sub/"});
  EXPECT_EQ(host_.Step("fsListRecursive", {""}), (Strings{"sub/", "sub/b.txt"}));
  EXPECT_EQ(host_.Step("fsList", {"missing"}), Strings{"absent"});
  EXPECT_EQ(host_.Step("fsDelete", {"sub/b.txt"}), Strings{"1"});
  EXPECT_EQ(host_.Step("fsDelete", {"../autogen.cfg"}), Strings{"0"});
  EXPECT_TRUE(std::filesystem::exists(Home("autogen.cfg")));
}

TEST_P(ServicesTest, SharedMemoryCrashDumpsAndErrors) {
  // Sizes are rounded up to a multiple of 65536, so 1 becomes 65536 and 65537 becomes 131072.
  EXPECT_EQ(host_.Step("sharedMemory", {"1"}), Strings{"65536"});
  EXPECT_EQ(host_.Step("sharedMemory", {"65537"}), Strings{"131072"});

  // The limit is inclusive: 589824 bytes are written, while one more is logged and ignored without
  // a drop. The count below shows that the second request left no file.
  host_.Step("crashDump", {"589824"});
  EXPECT_TRUE(Logged(capture_, "Wrote crash dump to "));
  host_.Step("crashDump", {"589825"});
  EXPECT_TRUE(Logged(capture_, "Ignoring NaCl crash dump request: size too large"));
  int dumps = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Sys::CrashDumpPath())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("crash-nacl-SGame-"));
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 589824u);
    ++dumps;
  }
  EXPECT_EQ(dumps, 1);

  ExpectDrop([&] { host_.Step("sharedMemory", {"0"}); },
             "IPC: Failed to create shared memory object of size 0: Invalid argument");
  Restart();
  ExpectDrop([&] { host_.Step("error", {"it broke"}); }, "SGame VM: it broke");
  Restart();
}

TEST_P(ServicesTest, CommandBufferBatchIsExecutedByItsHost) {
  host_.Step("commandBuffer", {"65536", "one", "two", "three"});
  EXPECT_EQ(host_.commandBuffer.texts, (Strings{"one", "two", "three"}));
  // Records that go round the ring more than once, through many consumptions.
  host_.commandBuffer.texts.clear();
  Strings many{"1"};
  // Lengths run from 0 to 36, so empty texts are covered. Lengths and letters repeat together only
  // after 37 * 26 = 962 records, so a lost or doubled record would show in the comparison.
  for (int i = 0; i < 3000; ++i) many.push_back(std::string(i % 37, char('a' + i % 26)));
  host_.Step("commandBuffer", many);
  // The first string is an argument of the step and not a record, so the comparison starts after
  // it.
  EXPECT_EQ(host_.commandBuffer.texts, Strings(many.begin() + 1, many.end()));
}

// The generator replaces the bare index in the test names with the form that runs.
INSTANTIATE_TEST_SUITE_P(NativeForms, ServicesTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 2 ? std::string("Process")
                                                   : std::string("InProcess");
                         });

}  // namespace
