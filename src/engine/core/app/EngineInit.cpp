/*
 * Brings up the engine's common layer in one pass, from the memory hunk to the client's
 * subsystems. Com_Init calls the helpers for the language, the shared cvars and the client's port
 * number, then starts server, client and sockets. The cvar pointers filled on the way are read by
 * the frame and event loops. com_fullyInitialized is set near the end, and until then Com_Frame
 * writes no configuration.
 */
#include "engine/core/app/EngineInit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/client/Client.h"
#include "engine/client/input/Input.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/Locale.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/System.h"
#include "engine/core/Version.h"
#include "engine/core/app/ConfigWriter.h"
#include "engine/core/app/FrameLoop.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/Server.h"

namespace {

constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
constexpr const char* kDefaultLocale = "en_US.ISO_8859-1";
constexpr const char* kDefaultLanguage = "en";
constexpr int kQportMask = 0xFFFF;

// "language" from the environment's locale, unless the configuration chose one.
void SetLanguage() {
  if (!Cvar::GetValue("language").empty()) return;
  // kDefaultLocale must stay a name that ParseLocaleName accepts, because the result is
  // dereferenced at once.
  Sys::LocaleName locale = *Sys::ParseLocaleName(kDefaultLocale);
  for (const char* variable : kLocaleVariables) {
    const char* value = std::getenv(variable);
    // The first variable that is set and parses wins; one that does not parse leaves the choice to
    // the next.
    if (value == nullptr) continue;
    if (std::optional<Sys::LocaleName> parsed = Sys::ParseLocaleName(value)) {
      locale = std::move(*parsed);
      break;
    }
  }
  Cvar::SetValue("language", locale.language.empty() ? kDefaultLanguage : locale.language);
}

void RegisterCommonCvars() {
  com_timescale = Cvar_Get("timescale", "1", Cvar::CHEAT | Cvar::SYSTEMINFO);
  com_dropsim = Cvar_Get("com_dropsim", "0", Cvar::CHEAT);
  com_speeds = Cvar_Get("com_speeds", "0", 0);
  sv_running = Cvar_Get("sv_running", "0", Cvar::READ_ONLY);
  cl_running = Cvar_Get("cl_running", "0", Cvar::READ_ONLY);
  com_unfocused = Cvar_Get("com_unfocused", "0", Cvar::READ_ONLY);
  com_minimized = Cvar_Get("com_minimized", "0", Cvar::READ_ONLY);
}

// A client identifies itself behind NAT with a random port number unless one was configured.
void ChooseQport(std::uint32_t random) {
  int configured = Net::qport.Get();
  // Keeps the number within 0 to 65535: a configured 70000 or -1 is replaced, and random
  // 0x12345678 gives 0x5678, which is 22136.
  if (configured < 0 || configured > kQportMask) Net::qport.Set(int(random & kQportMask));
  Cvar::AddFlags("net_qport", Cvar::INIT_ONLY);
}

}  // namespace

void Com_Init() {
  Hunk_Init();
  SetLanguage();
  // What the start-up configuration and SetLanguage changed no longer counts as modified, so it
  // does not by itself cause an autosave in the first frame.
  Cvar::ClearModifiedFlags(Cvar::kArchiveBits);
  RegisterCommonCvars();
  Com_AddConfigCommands();
  Cvar_Get("version",
           Str::Format("%s %s %s %s", Version::kVersionText, Version::kOperatingSystem,
                       Version::Architecture(), Version::BuildDate())
               .c_str(),
           Cvar::SERVERINFO | Cvar::READ_ONLY);
  Cmd_AddCommand("in_restart", IN_Restart);

  unsigned char randomBytes[4];
  Sys::GenRandomBytes(randomBytes, sizeof(randomBytes));
  std::uint32_t random;
  // Copied rather than read through a cast pointer, which would break the alignment and aliasing
  // rules.
  std::memcpy(&random, randomBytes, sizeof(random));

  Cvar_Get("showpackets", "0", Cvar::TEMPORARY);
  Cvar_Get("showdrop", "0", Cvar::TEMPORARY);
  ChooseQport(random);

  SV_Init();
  CL_Init();
  SV_SetMapLoadingCallback(CL_MapLoading);
  SV_SetBotDebugDrawCallback(CL_SetBotDebugDrawStream);

  com_frameTime = Sys::Milliseconds();
  NET_Config(true);

  com_fullyInitialized = true;
  Log::Notice("--- Common Initialization Complete ---");
  CL_StartSubsystems();
}
