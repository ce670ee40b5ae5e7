/*
 * Inspects the log, cvar and command registries to confirm that objects defined elsewhere
 * registered themselves during static initialisation. The tests read the registries without adding
 * anything, so a missing name means that its defining object was not linked in or not constructed.
 * Defaults and flags are compared as well, which makes the tables a record to update along with
 * the definitions.
 */
#include <gtest/gtest.h>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"

namespace {

TEST(Registration, UnreferencedNamespaceObjectsAreKept) {
  bool found = false;
  for (const auto& setting : Log::AllLevelSettings()) {
    if (setting->name == "logs.level.test.registrationProbe") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Cvar::GetValue("test.registrationProbe.cvar"), "3");
  EXPECT_EQ(Cvar::GetValue("logs.level.test.registrationProbe"), "notice");
  // An assertion stops the test here, because at() below would throw for a missing name.
  ASSERT_TRUE(Cmd::CommandExists("test.registrationProbe.command"));
  EXPECT_EQ(Cmd::GetCommandMap().at("test.registrationProbe.command").cmd->GetFlags(), Cmd::BASE);
}

// Nothing in this program registers anything at run time before the tests run, so what the
// registries hold here was registered during static initialisation.
TEST(Registration, TheCoreRegistersItsNamesBeforeMain) {
  struct Expected {
    const char* name;
    const char* defaultValue;
    int flags;
  } cvars[] = {
      {"logs.level.default", "notice", Cvar::NONE},
      {"logs.level.common.commands", "warning", Cvar::NONE},
      {"logs.suppression.enabled", "on", Cvar::NONE},
      {"logs.suppression.interval", "2000", Cvar::NONE},
      {"logs.suppression.count", "10", Cvar::NONE},
      {"logs.suppression.bufferSize", "50", Cvar::NONE},
      {"logs.logFile.active", "on", Cvar::NONE},
      {"logs.logFile.filename", "corvex.log", Cvar::TEMPORARY | Cvar::INIT_ONLY},
      {"logs.logFile.overwrite", "on", Cvar::TEMPORARY | Cvar::INIT_ONLY},
      {"logs.logFile.forceFlush", "off", Cvar::TEMPORARY | Cvar::INIT_ONLY},
      {"common.pedanticShutdown", "off", Cvar::NONE},
      {"common.shutdownOnDrop", "off", Cvar::TEMPORARY},
  };
  for (const Expected& cvar : cvars) {
    // The iterator is dereferenced below, so a missing cvar has to end the test first.
    auto it = Cvar::GetCvarMap().find(std::string_view(cvar.name));
    ASSERT_NE(it, Cvar::GetCvarMap().end()) << cvar.name;
    // The reset value is compared rather than the current one, so a changed setting does not
    // matter.
    EXPECT_EQ(it->second->resetValue, cvar.defaultValue) << cvar.name;
    EXPECT_EQ(it->second->flags, cvar.flags) << cvar.name;
    EXPECT_NE(it->second->proxy, nullptr) << cvar.name;
    // A cvar name is also a command, marked with the CVAR flag.
    EXPECT_EQ(Cmd::GetCommandMap().at(cvar.name).cmd->GetFlags(), Cmd::CVAR) << cvar.name;
  }
  for (const char* command : {"set", "setu", "sets", "seta", "reset", "listCvars"}) {
    ASSERT_TRUE(Cmd::CommandExists(command)) << command;
    EXPECT_EQ(Cmd::GetCommandMap().at(command).cmd->GetFlags(), Cmd::BASE) << command;
  }
  EXPECT_EQ(Cmd::GetCommandMap().at("seta").description,
            "sets the value of a cvar and marks the cvar as archived");
  // This text includes the value, type and range, so changing one of them changes the expectation.
  EXPECT_EQ(Cmd::GetCommandMap().at("logs.suppression.count").description,
            "cvar - \"10^*\" - int - Number of occurrences for a message to be considered log spam "
            "- between 1 and 1000000");
}

}  // namespace
