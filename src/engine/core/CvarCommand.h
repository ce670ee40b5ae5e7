// The one command object registered under every cvar name: typed alone, the name shows the cvar;
// followed by a value, it sets it.
#pragma once

namespace Cmd {
class CmdBase;
}

namespace Cvar {

const Cmd::CmdBase& GetCvarCommand();

}  // namespace Cvar
