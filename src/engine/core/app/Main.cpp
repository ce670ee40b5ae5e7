// The program's entry point: start-up in its fixed order, then frames for ever. Every way out goes
// through Sys::Exit.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Command.h"
#include "engine/core/CommandLine.h"
#include "engine/core/CommonCvars.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Locale.h"
#include "engine/core/Log.h"
#include "engine/core/LogCvars.h"
#include "engine/core/Signals.h"
#include "engine/core/System.h"
#include "engine/core/Version.h"
#include "engine/core/app/StartupSteps.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

using CommandLine::CmdlineArgs;

constexpr std::size_t kInitialLinkBuffer = 64;
constexpr int kLogFileBufferSize = 8192;

// The directory of the running executable, or empty when it cannot be read.
std::string ExecutableDirectory() {
  std::vector<char> buffer(kInitialLinkBuffer);
  ssize_t length;
  // readlink cuts a long path without an error, so a completely filled buffer may hold only part
  // of it. A path of 70 bytes fills the first 64, and the retry with 128 reads it whole. A failure
  // returns -1, which also ends the loop.
  while ((length = readlink("/proc/self/exe", buffer.data(), buffer.size())) ==
         ssize_t(buffer.size())) {
    buffer.resize(buffer.size() * 2);
  }
  if (length < 0) return "";
  // readlink adds no terminating zero, so the length has to be passed.
  std::string path(buffer.data(), std::size_t(length));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The entry stays in args.cvars, so RunStartup sets it once more after the configuration has run.
void ApplySetValue(const CmdlineArgs& args, const std::string& name) {
  auto it = args.cvars.find(name);
  if (it != args.cvars.end()) Cvar::SetValue(name, it->second);
}

// Init-only cvars take their command-line values before anything reads them, and only then.
void ApplyInitOnlyValues(CmdlineArgs& args) {
  Cvar::CvarMap& registry = Cvar::GetCvarMap();
  for (auto it = args.cvars.begin(); it != args.cvars.end();) {
    auto record = registry.find(it->first);
    if (record != registry.end() && (record->second->flags & Cvar::INIT_ONLY)) {
      Cvar::SetValueForce(it->first, it->second);
      // Erased so that the later pass over args.cvars does not set it again; erase returns the
      // next entry, so the loop must not advance as well.
      it = args.cvars.erase(it);
    } else {
      ++it;
    }
  }
}

void OpenLogFile(const CmdlineArgs& args) {
  // Applied ahead of the other values, which have to wait for the configuration, so that the
  // command line can turn the log on this early.
  ApplySetValue(args, "logs.logFile.active");
  if (!Log::LogFileActive()) return;
  const std::string& name = Log::logFileName.Get();
  FS::OpenMode mode =
      Log::logFileOverwrite.Get() ? FS::OpenMode::MODE_WRITE : FS::OpenMode::MODE_APPEND;
  std::error_code err;
  // Owner-only: the log holds everything the console showed.
  FS::File file = FS::HomePath::OpenFile(name, mode, FS::kPrivateFileMode, err);
  if (err) Sys::Error("Could not open log file %s: %s", name, err.message());
  // Line buffering passes each finished line on to the system. setvbuf must come before any other
  // use of the stream.
  if (Log::logFileForceFlush.Get() &&
      std::setvbuf(file.GetHandle(), nullptr, _IOLBF, kLogFileBufferSize) != 0) {
    Sys::Error("Could not open log file %s: %s", name,
               std::error_code(errno, std::generic_category()).message());
  }
  Log::SetLogFile(file.Release());
}

void RunStartup(Application::Application& app, int argc, char** argv, CmdlineArgs& args) {
  // These defaults go in before Parse fills the same structure.
  args.homepath = app.GetTraits().defaultHomepath;
  args.useCurses = app.GetTraits().useCurses;
  args.libpath = ExecutableDirectory();

  Log::Notice(Version::Banner());
  Log::Notice(CommandLine::CmdlineNotice(argc, argv));
  switch (CommandLine::Parse(argc, argv, args)) {
    case CommandLine::ParseResult::HELP: {
      std::string help = CommandLine::HelpText(argv[0], app.GetTraits().supportsUri);
      std::fwrite(help.data(), 1, help.size(), stdout);
      Sys::Exit(0);
    }
    case CommandLine::ParseResult::VERSION:
      std::printf("%s\n", Version::kVersionText);
      Sys::Exit(0);
    case CommandLine::ParseResult::RUN:
      break;
  }

  if (args.useCrashHandlers) Sys::InstallCrashHandlers();
  // Blocked before the signal thread starts, because a new thread inherits the signal mask of the
  // one that creates it.
  Sys::BlockTerminationSignals();
  Sys::StartSignalThread();
  Sys::ChooseUtf8Locale();
  Startup::StartTerminalConsole(args.useCurses);
  ApplyInitOnlyValues(args);

  // The order becomes the library path's "pkg", then the paths already in args, then the home
  // path's "pkg".
  args.pakpaths.insert(args.pakpaths.begin(), FS::Path::Join(args.libpath, "pkg"));
  args.pakpaths.push_back(FS::Path::Join(args.homepath, "pkg"));
  ApplySetValue(args, "fs_legacypaks");
  FS::Initialize(args.homepath, args.libpath, args.pakpaths);

  // Needs the home path that FS::Initialize has set. It also comes before the log is opened, so a
  // second start that only forwards its commands and exits leaves the running instance's log file
  // alone.
  Startup::TakeSingleInstance(args.commands);
  OpenLogFile(args);
  Startup::StartCrashServer(args.useCrashHandlers);
  Startup::StartSingletonThread();

  for (const char* name : {"fs_basepak", "fs_extrapaks", "fs_pakprefixes"}) {
    ApplySetValue(args, name);
  }
  app.LoadInitialConfig(args.resetConfig);
  // Runs what the initial configuration queued, so that the command line's values, set next,
  // override it.
  Cmd::ExecuteQueuedCommands();
  for (const auto& [name, value] : args.cvars) Cvar::SetValue(name, value);

  Startup::LoadConsoleHistory();
  app.Initialize();
  // Only queued here: the commands from the command line run once frames begin, when the engine is
  // up.
  Cmd::QueueCommandText(args.commands, false);
}

std::string TypeName(const std::exception& err) {
  // The name may be a mangled one; a leading '*' is a marker of the C++ runtime and no part of it.
  std::string name = typeid(err).name();
  if (!name.empty() && name[0] == '*') name.erase(0, 1);
  return name;
}

// Runs step and makes fatal every exception it lets out but a drop, which goes on to the caller.
template <typename Step>
void FatalUnlessDrop(Step step) {
  try {
    step();
  } catch (const Sys::DropErr&) {
    throw;
  } catch (const std::exception& err) {
    Sys::Error("Unhandled exception (%s): %s", TypeName(err), err.what());
  } catch (...) {
    Sys::Error("Unhandled exception of unknown type");
  }
}

// A drop ends the current game and the engine goes on, unless "common.shutdownOnDrop" says to quit.
void RecoverFromDrop(Application::Application& app, const Sys::DropErr& drop) {
  if (drop.is_error()) {
    Log::Warn(drop.message());
  } else {
    Log::Notice(drop.message());
  }
  // The application cleans up before the cvar is looked at, so this also happens when the engine
  // is about to quit.
  app.OnDrop(drop.is_error(), drop.message());
  if (Sys::shutdownOnDrop.Get()) {
    Sys::Shutdown(false, "Quitting: shut down engine on game drop");
    Sys::Exit(drop.is_error() ? 1 : 0);
  }
  Sys::DropRecovered();
}

// A drop out of the frame is recovered from here and the next frame follows. The recovery runs
// under the same guard: a second drop raised inside it is fatal, so recovery never nests.
void RunFrame(Application::Application& app) {
  try {
    FatalUnlessDrop([&] { app.Frame(); });
  } catch (const Sys::DropErr& drop) {
    try {
      FatalUnlessDrop([&] { RecoverFromDrop(app, drop); });
    } catch (const Sys::DropErr& again) {
      Sys::Error("Error during error handling: %s", again.message());
    }
  }
}

void CloseEngineFiles() { FS_CloseOwnerHandles(0); }

}  // namespace

int main(int argc, char** argv) {
  Application::Application* app = nullptr;
  {
    // args lives in this inner block, so it is gone before the endless frame loop starts.
    CmdlineArgs args;
    try {
      FatalUnlessDrop([&] {
        // Fetched inside the guarded step, so an exception thrown while getting the application is
        // reported like one from start-up.
        app = &Application::GetApp();
        Sys::SetPedanticReleaseHook(CloseEngineFiles);
        RunStartup(*app, argc, argv, args);
      });
    } catch (const Sys::DropErr& drop) {
      Sys::Error("Error during initialization: %s", drop.message());
    }
  }
  for (;;) RunFrame(*app);
}
