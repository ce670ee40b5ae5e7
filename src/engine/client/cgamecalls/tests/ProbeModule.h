// The services probe as the cgame module, in a process of its own, and the helpers that write the
// module's messages and read their replies as hexadecimal text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ipc/Writer.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "game/testmodules/ServicesProbe.h"

namespace ProbeModule {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

template <typename... Values>
std::string Encode(const Values&... values) {
  IPC::Writer writer;
  (writer.Write<Values>(values), ...);
  return Hex(writer.Data());
}

inline std::string Id(uint32_t major, uint32_t minor) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", IPC::Id(major, minor));
  return text;
}

class ProbeCGame : public ClientTest::ClientFixture {
 protected:
  ProbeCGame() {
    CL_ShutdownCGame();
    VMTest::InstallProgram(lib_ + "/cgame-native-exe", VMTest::BuiltFile("probe-native-exe"));
    Cvar::SetValue("vm.cgame.type", "2");
    EXPECT_TRUE(CL_StartMenuModule());
    Events();
  }
  ~ProbeCGame() override { Cvar::SetValue("vm.cgame.type", "3"); }

  std::vector<std::string> Step(const std::string& step, std::vector<std::string> args = {}) {
    return std::get<0>(cgvm.SendMsg<ServicesProbe::StepMsg>(step, args));
  }
  std::vector<std::string> Events() { return Step("events"); }

  // The module's message and the reply's bytes in hexadecimal, or "drop: <text>" after which the
  // module is started again.
  std::string Raw(const std::string& id, const std::string& payload, bool sync = true) {
    try {
      auto results = Step("raw", {id, payload, sync ? "1" : "0"});
      return results.empty() ? std::string() : results[0];
    } catch (const Sys::DropErr& drop) {
      Sys::ForgetDrops();
      CL_ShutdownCGame();
      EXPECT_TRUE(CL_StartMenuModule());
      return "drop: " + drop.message();
    }
  }
  std::string Minor(uint32_t minor, const std::string& payload, bool sync = true) {
    return Raw(Id(0, minor), payload, sync);
  }
};

}  // namespace ProbeModule
