#include "engine/client/console/ClientConsole.h"

#include <atomic>
#include <mutex>

#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/ConsoleField.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"

namespace {

struct ConsoleCvar {
  const char* name;
  const char* value;
};

constexpr ConsoleCvar kConsoleCvars[] = {
    {"con_animationSpeed", "3"},
    {"con_animationType", "2"},
    {"con_autoclear", "1"},
    {"con_scrollLock", "2"},
    {"con_prompt", "^3->"},
    {"con_height", "55"},
    {"con_colorRed", "0"},
    {"con_colorBlue", "0.3"},
    {"con_colorGreen", "0.18"},
    {"con_colorAlpha", "0.5"},
    {"con_margin", "10"},
    {"con_horizontalPadding", "0"},
    {"con_borderWidth", "1"},
    {"con_borderColorRed", "1"},
    {"con_borderColorBlue", "1"},
    {"con_borderColorGreen", "1"},
    {"con_borderColorAlpha", "0.2"},
    {"con_debug", "0"},
};

constexpr const char* kConsoleCommands[] = {"clear", "condump", "search", "searchDown", "grep"};

// Lines wait here for the console to show them. Log calls reach it from any thread.
struct PendingLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

PendingLines& Pending() {
  static auto* pending = new PendingLines();
  return *pending;
}

std::atomic<bool> consoleInitialized{false};

Console::Field& InputField() {
  static Console::Field field;
  return field;
}
// "cl_noprint", copied each frame so that logging threads need not read the cvar.
std::atomic<bool> noPrint{false};

GraphicalTarget& Target() {
  static auto* target = new GraphicalTarget();
  return *target;
}

const bool targetRegistered = (Log::RegisterTarget(Log::GRAPHICAL, &Target()), true);

void NotAvailable_f() { Log::Notice("%s: the in-game console is not built yet", Cmd_Argv(0)); }

}  // namespace

bool GraphicalTarget::Process(const std::vector<std::string>& batch) {
  if (noPrint.load()) return true;
  if (!consoleInitialized.load()) return false;
  PendingLines& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.mutex);
  pending.lines.insert(pending.lines.end(), batch.begin(), batch.end());
  return true;
}

void Con_Init() {
  for (const ConsoleCvar& cvar : kConsoleCvars) Cvar_Get(cvar.name, cvar.value, 0);
  Cmd_AddCommand("toggleConsole", Con_ToggleConsole);
  for (const char* name : kConsoleCommands) Cmd_AddCommand(name, NotAvailable_f);
  consoleInitialized.store(true);
}

void Con_Frame() {
  cvar_t* noPrintCvar = Cvar_FindVar("cl_noprint");
  noPrint.store(noPrintCvar != nullptr && noPrintCvar->integer != 0);
  PendingLines& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.mutex);
  pending.lines.clear();
}

void Con_ReleaseCvars() {
  for (const ConsoleCvar& cvar : kConsoleCvars) Cvar::ReleaseCvar(cvar.name);
}

void Con_ToggleConsole() { cls.keyCatchers ^= KEYCATCH_CONSOLE; }

void Con_Close() { cls.keyCatchers &= ~KEYCATCH_CONSOLE; }

void Con_TypeChar(int) {}

void Con_KeyEvent(const Keyboard::Key&) {}

void Con_SetInputLine(std::string_view line) { InputField().SetText(Str::UTF8To32(line)); }

std::string Con_GetInputLine() { return Str::UTF32To8(InputField().GetText()); }
