/*
 * Keeps the in-game console: log lines come in from any thread, wait in a locked list and are
 * added to the scrollback by the main thread. Con_Init has to run first, as lines are refused
 * until it has. Con_Frame then refreshes the flags that logging threads read, moves the opening
 * and scrolling animations and takes the waiting lines; the first line taken with a usable screen
 * fixes the line width. The other functions mostly act on the one record behind Con() and belong
 * to the main thread.
 */
#include "engine/client/console/ClientConsole.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "engine/client/console/ConsoleFont.h"
#include "engine/client/console/ConsoleLayout.h"
#include "engine/client/console/ConsoleState.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Color.h"
#include "engine/core/Command.h"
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

constexpr float kDefaultAnimationSpeed = 3;
constexpr float kOpenRate = 0.001f;
constexpr float kScrollRate = 0.005f;
// Without this floor the steps would shrink with the distance and the position would only creep
// towards its target; the last half line is scrolled at a constant speed instead.
constexpr float kMinScrollDistance = 0.5f;
constexpr std::string_view kSkipNotify = "[skipnotify]";
constexpr std::string_view kExclusive = "EXCL: ";

// Lines wait here for the console to show them. Log calls reach it from any thread.
struct PendingLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Made at the first call and never deleted, so that a log call during static initialization or at
// exit still finds the list.
PendingLines& Pending() {
  static auto* pending = new PendingLines();
  return *pending;
}

// What logging threads need to know, copied by the main thread so that they read no cvar and no
// client state.
std::atomic<bool> consoleStarted{false};
std::atomic<bool> noPrint{false};
std::atomic<bool> haveScreen{false};

ConsoleNotifyHook notifyHook = nullptr;

// Found cvars by the address of their name (Con_FindCvar); more names than it holds are looked up
// every time.
struct CachedCvar {
  const char* name;
  const cvar_t* cvar;
};
constexpr std::size_t kCachedCvars = 96;
std::array<CachedCvar, kCachedCvars> cvarCache{};
std::size_t cvarCacheSize = 0;

GraphicalTarget& Target() {
  static auto* target = new GraphicalTarget();
  return *target;
}

// Runs during static initialization, long before Con_Init; Process turns lines away in between.
const bool targetRegistered = (Log::RegisterTarget(Log::GRAPHICAL, &Target()), true);

bool ScreenExists() { return cls.rendererStarted && cls.glconfig.vidWidth > 0; }

void CopyThreadFlags() {
  noPrint.store(Con_CvarInteger("cl_noprint") != 0);
  haveScreen.store(ScreenExists());
}

// Color codes in the prompt take no room: "^3->" counts as 2 characters.
void SetFieldWidth() {
  const cvar_t* prompt = Con_FindCvar("con_prompt");
  if (prompt == nullptr) return;
  Con().field.SetWidth(Con().text.LineWidth() - Color::StrlenNoColor(prompt->string) -
                       kInputLineReserve);
}

// Without a screen the scrollback is dropped and the width waits for one.
bool ResizeWithoutScreen() {
  ConsoleRecord& con = Con();
  if (con.text.LineWidth() != 0) con.text.Reset(kNoScreenLineWidth);
  // False keeps TakeLine from marking the console as initialized, so the next line tries again.
  return false;
}

bool ResizeForScreen() {
  const int screenWidth = cls.glconfig.vidWidth;
  if (screenWidth <= 0) return ResizeWithoutScreen();
  ConsoleLayoutInput input;
  input.screenWidth = screenWidth;
  input.screenHeight = cls.glconfig.vidHeight;
  input.margin = Con_CvarValue("con_margin");
  input.horizontalPadding = Con_CvarValue("con_horizontalPadding");
  const ConsoleLayout layout = Con_ComputeLayout(input);
  // A font without "W" has no advance for it: count the grid's cell instead of dividing by 0.
  int advance = Con_GlyphWidth('W');
  if (advance < 1) advance = kGridCharWidth;
  const int width =
      (screenWidth - 2 * (layout.horizontalMargin + layout.horizontalPadding)) / advance;
  if (width < 1) return ResizeWithoutScreen();
  if (width != Con().text.LineWidth()) Con().text.Resize(width);
  return true;
}

void AnimateOpening(float step, int animationType) {
  ConsoleRecord& con = Con();
  if (!con.visible && con.fraction >= 0) {
    con.fraction -= step;
    if (con.fraction > 0 && animationType != 0) return;
    con.fraction = 0;
    // Reached once the console is fully closed, and again in each frame it stays so: what has
    // arrived counts as seen, and the next opening starts at the shown line without scrolling
    // there.
    con.text.lastSeen = con.text.LastIndex();
    con.text.position = static_cast<float>(con.text.displayLine);
  } else if (con.visible && con.fraction <= 1) {
    con.fraction += step;
    if (con.fraction > 1 || animationType == 0) con.fraction = 1;
  }
}

// The drawn position follows the shown line, faster the further away it is.
void AnimateScrolling(float frameMsec, float speed, int animationType) {
  Scrollback& text = Con().text;
  const float target = static_cast<float>(text.displayLine);
  float& position = text.position;
  // At speed 3 and 16 ms a frame covers 0.24 of the distance: 2.4 lines when 10 away, 0.12 when
  // less than half a line away.
  const float step =
      frameMsec * speed * kScrollRate * std::max(std::fabs(position - target), kMinScrollDistance);
  if (position < target) {
    position += step;
    if (position > target || animationType == 0) position = target;
  } else if (position > target) {
    position -= step;
    if (position < target || animationType == 0) position = target;
  }
}

void TakeLine(std::string& line, bool screen) {
  ConsoleRecord& con = Con();
  if (!con.initialized) {
    con.text.Reset(-1);
    con.initialized = Con_CheckResize();
  }
  // Both prefixes keep a line from the notify hook, but only this one is cut off; an exclusive
  // line reaches the scrollback with its prefix.
  if (Str::IsPrefix(kSkipNotify, line)) {
    line.erase(0, kSkipNotify.size());
  } else if (screen && !con.visible && !Str::IsPrefix(kExclusive, line) && notifyHook != nullptr) {
    notifyHook(line);
  }
  con.text.AddText(line, Con_ScrollLock());
}

void TakePendingLines() {
  // Swapped with a list kept from frame to frame, so that both keep their capacity.
  static std::vector<std::string> taken;
  {
    PendingLines& pending = Pending();
    // The lock is held for the swap alone. A line logged while the taken ones are added therefore
    // neither blocks nor changes the list being walked; it waits for the next frame.
    std::lock_guard<std::mutex> lock(pending.mutex);
    taken.swap(pending.lines);
  }
  const bool screen = ScreenExists();
  if (Con_CvarInteger("cl_noprint") == 0) {
    for (std::string& line : taken) TakeLine(line, screen);
  }
  taken.clear();
}

}  // namespace

// Names are compared by address, so callers should pass string literals; the same text at another
// address just takes another entry. A missing cvar is not cached, so it is found once it is
// registered. Nothing locks the cache, which is why logging threads read the copied flags instead.
const cvar_t* Con_FindCvar(const char* name) {
  for (std::size_t i = 0; i < cvarCacheSize; ++i) {
    if (cvarCache[i].name == name) return cvarCache[i].cvar;
  }
  const cvar_t* cvar = Cvar_FindVar(name);
  if (cvar != nullptr && cvarCacheSize < cvarCache.size())
    cvarCache[cvarCacheSize++] = {name, cvar};
  return cvar;
}

int Con_CvarInteger(const char* name) {
  const cvar_t* cvar = Con_FindCvar(name);
  return cvar != nullptr ? cvar->integer : 0;
}

float Con_CvarValue(const char* name) {
  const cvar_t* cvar = Con_FindCvar(name);
  return cvar != nullptr ? cvar->value : 0;
}

ConsoleRecord& Con() {
  static auto* record = new ConsoleRecord();
  return *record;
}

ScrollLock Con_ScrollLock() {
  return static_cast<ScrollLock>(std::clamp(Con_CvarInteger("con_scrollLock"), 0, 3));
}

bool GraphicalTarget::Process(const std::vector<std::string>& batch) {
  // With printing off the batch counts as handled and is dropped. False is returned only while
  // there is no console or no screen to show it.
  if (noPrint.load()) return true;
  if (!consoleStarted.load() || !haveScreen.load()) return false;
  PendingLines& pending = Pending();
  for (const std::string& line : batch) {
    std::lock_guard<std::mutex> lock(pending.mutex);
    pending.lines.push_back(line);
  }
  return true;
}

void Con_Init() {
  for (const ConsoleCvar& cvar : kConsoleCvars) Cvar_Get(cvar.name, cvar.value, 0);
  Con().field.SetWidth(kNoScreenLineWidth);
  Cmd_AddCommand("toggleConsole", Con_ToggleConsole);
  Con_AddCommands();
  CopyThreadFlags();
  // Comes last, because from here on other threads may queue lines.
  consoleStarted.store(true);
}

void Con_Frame() {
  CopyThreadFlags();
  ConsoleRecord& con = Con();
  con.visible = (cls.keyCatchers & KEYCATCH_CONSOLE) != 0;
  float speed = Con_CvarValue("con_animationSpeed");
  if (!(speed > 0)) speed = kDefaultAnimationSpeed;
  const int animationType = Con_CvarInteger("con_animationType");
  const auto frameMsec = static_cast<float>(cls.frametime);
  AnimateOpening(frameMsec * speed * kOpenRate, animationType);
  if (con.fraction > 0) AnimateScrolling(frameMsec, speed, animationType);
  TakePendingLines();
}

bool Con_CheckResize() {
  const bool resized = ScreenExists() ? ResizeForScreen() : ResizeWithoutScreen();
  SetFieldWidth();
  return resized;
}

void Con_ReleaseCvars() {
  // Emptied before the release, so that no later lookup returns a pointer cached before it.
  cvarCacheSize = 0;
  for (const ConsoleCvar& cvar : kConsoleCvars) Cvar::ReleaseCvar(cvar.name);
}

void Con_ToggleConsole() {
  ConsoleRecord& con = Con();
  if (Con_CvarInteger("con_autoclear") != 0) con.field.Clear();
  SetFieldWidth();
  cls.keyCatchers ^= KEYCATCH_CONSOLE;
}

// Closes at once, without the animation that Con_ToggleConsole leaves to the next frames.
void Con_Close() {
  if (Con_CvarInteger("cl_running") == 0) return;
  ConsoleRecord& con = Con();
  con.field.Clear();
  con.fraction = 0;
  con.visible = false;
  cls.keyCatchers &= ~KEYCATCH_CONSOLE;
}

void Con_SetNotifyHook(ConsoleNotifyHook hook) { notifyHook = hook; }

void Con_PageUp() {
  Scrollback& text = Con().text;
  const int visible = Con().visibleLines;
  if (text.LineCount() < visible) return;
  const int n = text.displayLine - visible / 2;
  text.displayLine = n > visible ? n : visible - 1;
}

void Con_PageDown() {
  Scrollback& text = Con().text;
  text.displayLine = std::min(text.displayLine + Con().visibleLines / 2, text.LastIndex());
}

void Con_SetInputLine(std::string_view line) { Con().field.SetText(Str::UTF8To32(line)); }

std::string Con_GetInputLine() { return Str::UTF32To8(Con().field.GetText()); }
