/*
 * Joins the application's traits to the terminal, single-instance, crash-dump and history code, so
 * that RunStartup passes in only command-line values. Each step is a single call and keeps no
 * state here. The order is the caller's duty: TakeSingleInstance reads the home path, so
 * FS::Initialize must come first.
 */
#include "engine/core/app/StartupSteps.h"

#include "engine/core/Application.h"
#include "engine/core/startup/ConsoleHistoryFile.h"
#include "engine/core/startup/CrashDump.h"
#include "engine/core/Singleton.h"
#include "engine/core/TerminalConsole.h"
#include "engine/filesystem/SearchPaths.h"

namespace Startup {
namespace {

const Application::Traits& Traits() { return Application::GetApp().GetTraits(); }

}  // namespace

void StartTerminalConsole(bool useCurses) {
  // The frame-rate box is for programs without a window of their own.
  const bool showFps = Traits().isClient ? Traits().isTTYClient : true;
  Console::StartTerminal(useCurses, showFps);
}

void TakeSingleInstance(const std::string& commands) {
  Sys::Singleton::Acquire(FS::GetHomePath(), Traits().uniqueHomepathSuffix, commands);
}

void StartCrashServer(bool useCrashHandlers) { Sys::SetUpCrashDumps(useCrashHandlers); }

void StartSingletonThread() { Sys::Singleton::StartAcceptThread(); }

void LoadConsoleHistory() { Console::LoadHistoryFile(Traits().uniqueHomepathSuffix); }

}  // namespace Startup
