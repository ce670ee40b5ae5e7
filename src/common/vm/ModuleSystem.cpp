// The drops and fatal errors of a gamelogic module, in place of the engine's system layer.
//
// A module may run on a thread inside the engine's process, so neither may end the process: a drop
// throws Sys::DropErr for the module to handle or to end on, and a fatal error throws past every
// handler that catches drops, up to RunModule, which ends the module.
#include <stdexcept>
#include <string>

#include "engine/core/System.h"

namespace Sys {
namespace {

class ModuleFatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

void Drop(std::string message) { throw DropErr(true, std::move(message)); }

void Error(std::string message) { throw ModuleFatalError(message); }

}  // namespace Sys
