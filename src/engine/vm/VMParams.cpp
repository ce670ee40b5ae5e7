/*
 * Registers four cvars under "vm.<name>." on construction and unregisters them by name on
 * destruction, so a cvar added to the constructor belongs in the destructor's list too.
 */
#include "engine/vm/VMParams.h"

namespace VM {

// type defaults to NaClPak and spans 0 to 3; debugLoader defaults to 1 and spans 0 to 5.
VMParams::VMParams(const std::string& name, int typeFlags)
    : logSyscalls("vm." + name + ".logSyscalls",
                  "dump all the syscalls in the " + name + ".syscallLog file", Cvar::NONE, false),
      type("vm." + name + ".type", "how the vm should be loaded for " + name, typeFlags,
           int(VMType::NaClPak), kFirstVMType, kLastVMType),
      debug("vm." + name + ".debug",
            std::string("run a gdbserver on localhost:4014 to debug the VM"), Cvar::NONE, false),
      debugLoader("vm." + name + ".debugLoader",
                  "make nacl_loader dump information to " + name + ".nacl_loader.log", Cvar::NONE,
                  1, 0, 5) {}

VMParams::~VMParams() {
  for (const Cvar::CvarProxy* cvar :
       std::initializer_list<const Cvar::CvarProxy*>{&logSyscalls, &type, &debug, &debugLoader}) {
    Cvar::Unregister(cvar->Name());
  }
}

}  // namespace VM
