/*
 * Tells the forms apart by count alone: one argument is the server, two are family and server, any
 * other count prints the usage.
 */
#include "engine/client/state/AddressArgs.h"

#include "engine/core/Command.h"
#include "engine/core/Log.h"

namespace Client {

bool ParseAddressArgs(const Cmd::Args& args, AddressArgs& target) {
  if (args.Argc() == 2) {
    target.server = args.Argv(1);
    return true;
  }
  if (args.Argc() != 3) {
    Cmd_PrintUsage("[-4|-6] <server>");
    return false;
  }
  if (args.Argv(1) == "-4") {
    target.family = NA_IP;
  } else if (args.Argv(1) == "-6") {
    target.family = NA_IP6;
  } else {
    // Not fatal: the family keeps the caller's value and the server is still taken.
    Log::Warn("only -4 or -6 as address type understood.");
  }
  target.server = args.Argv(2);
  return true;
}

}  // namespace Client
