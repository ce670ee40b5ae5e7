/*
 * Starts the console once for the process and brings it back to a known state before each test.
 * Tests drive it by logging, by changing cls or cvars and by calling Frame or Run, then read the
 * shared record from Con() and the lines caught by the notify hook. This state is global, so a
 * test that changes more than SetUp resets has to restore it itself.
 */
#include "engine/client/console/tests/ConsoleTestSupport.h"

#include <algorithm>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/filesystem/SearchPaths.h"

namespace ConsoleTest {

FsTest::TempDir* ConsoleFixture::home_ = nullptr;

std::vector<std::string>& NotifiedLines() {
  static std::vector<std::string> lines;
  return lines;
}

namespace {

void RecordNotify(const std::string& line) { NotifiedLines().push_back(line); }

constexpr const char* kResetCvars[] = {
    "con_animationSpeed", "con_animationType", "con_autoclear", "con_scrollLock",
    "con_prompt",         "con_height",        "con_margin",    "con_horizontalPadding",
    "con_borderWidth",    "con_debug",         "cl_noprint",    "cl_consoleFontKerning",
};

}  // namespace

void ConsoleFixture::SetUpTestSuite() {
  // googletest calls this once for each suite that uses the fixture, while the home path and the
  // started console are shared by them.
  if (home_ != nullptr) return;
  home_ = new FsTest::TempDir();
  FS::Initialize(home_->Path(), home_->Path(), {});
  // SetUp asserts that every name in kResetCvars exists; cl_noprint and cl_consoleFontKerning are
  // registered here.
  Cvar_Get("cl_running", "1", 0);
  Cvar_Get("cl_noprint", "0", 0);
  Cvar_Get("cl_consoleFontKerning", "0", 0);
  Cvar_Get("cl_consoleCommand", "say", 0);
  Con_Init();
  Con_SetNotifyHook(RecordNotify);
}

void ConsoleFixture::SetUp() {
  Cvar::SetValue("logs.suppression.enabled", "off");
  for (const char* name : kResetCvars) {
    cvar_t* cvar = Cvar_FindVar(name);
    ASSERT_NE(cvar, nullptr) << name;
    Cvar_Set(name, cvar->resetString);
  }
  cls.keyCatchers = 0;
  cls.frametime = 16;
  SetScreen(640, 480);
  // Takes in what earlier tests and the start left for the console.
  Log::Notice("fixture ready");
  // Has to run before the record is reset, or the pending text would turn up among the test's own
  // lines.
  Frame();
  ConsoleRecord& con = Con();
  // A width of 0 makes the next Resize start without lines instead of re-wrapping.
  con.text.Reset(0);
  con.initialized = false;
  con.fraction = 0;
  con.visible = false;
  con.overstrike = false;
  con.field.Clear();
  // Comes after the frames above, since they may have sent lines to the hook.
  NotifiedLines().clear();
}

void ConsoleFixture::TearDown() {
  cls.keyCatchers = 0;
  Frame();
}

void ConsoleFixture::SetScreen(int width, int height) {
  cls.rendererStarted = width > 0;
  cls.glconfig.vidWidth = width;
  cls.glconfig.vidHeight = height;
  Frame();
}

void ConsoleFixture::Frame(int msec) {
  cls.frametime = msec;
  Con_Frame();
}

void ConsoleFixture::Run(const std::string& line) {
  Cmd::ExecuteCommandLine(line, false);
  Cmd::ExecuteQueuedCommands();
}

std::vector<std::string> ConsoleFixture::Lines() const {
  return {Con().text.Lines().begin(), Con().text.Lines().end()};
}

// Compares the stored lines as they are, so colour codes count and a text wrapped over two lines
// is not found.
bool ConsoleFixture::Shows(const std::string& text) const {
  const auto& lines = Con().text.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace ConsoleTest
