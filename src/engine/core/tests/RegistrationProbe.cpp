// Self-registering objects that nothing refers to; their test proves that the way programs link the
// subsystems keeps them, and that each registers before main.
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/Log.h"

namespace {

const Log::Logger probeLogger("test.registrationProbe");

Cvar::Range<Cvar::Cvar<int>> probeCvar("test.registrationProbe.cvar", "a probe", Cvar::NONE, 3, 1,
                                       9);

class ProbeCmd : public Cmd::StaticCmd {
 public:
  ProbeCmd() : StaticCmd("test.registrationProbe.command", Cmd::BASE, "a probe") {}
  void Run(const Cmd::Args&) const override {}
};
const ProbeCmd probeCmd;

}  // namespace
