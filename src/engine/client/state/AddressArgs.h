// The "[-4|-6] <server>" arguments that "connect", "ping" and "serverstatus" take.
#pragma once

#include <string>

#include "engine/core/Command.h"
#include "engine/network/NetAddress.h"

namespace Client {

struct AddressArgs {
  std::string server;
  netadrtype_t family = NA_BAD;  // anything
};

// The server and address family of the arguments; false after printing the usage.
bool ParseAddressArgs(const Cmd::Args& args, AddressArgs& target);

}  // namespace Client
