// The application object of the client build: its start-up configuration, its engine frame, its
// drop recovery and its shutdown. Main thread only, except Shutdown (see Application.h).
#pragma once

#include "engine/core/Application.h"

namespace Application {

class ClientApplication : public Application {
 public:
  ClientApplication();

  void LoadInitialConfig(bool resetConfig) override;
  void Initialize() override;
  void Frame() override;
  void OnDrop(bool error, const std::string& reason) override;
  void Shutdown(bool error, const std::string& message) override;
  // Forwards a command nothing here handles to the server the client is connected to.
  void OnUnhandledCommand(const Cmd::Args& args) override;
};

// "$XDG_DATA_HOME/brindlemarch", else "$HOME/.local/share/brindlemarch", else empty.
std::string DefaultHomepath();

}  // namespace Application
