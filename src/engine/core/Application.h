// The application object: where the kind of program (this build is the client) plugs its
// behaviour into the common start-up, frame loop, drop handling and shutdown. Main thread only,
// except that Shutdown runs on whichever thread ends the process.
#pragma once

#include <string>

#include "engine/core/CommandText.h"

namespace Application {

// Fixed properties of the application, read-only after construction.
struct Traits {
  bool isClient = false;
  // A client without a window; IsClient answers true for it too.
  bool isTTYClient = false;
  std::string defaultHomepath;
  // Appended to the names of the lock, the singleton socket and the console history.
  std::string uniqueHomepathSuffix;
  bool useCurses = false;
  // Whether "-connect <uri>" is offered.
  bool supportsUri = false;
};

// The frames-per-second estimate after a frame that took elapsedMsec: older frames lose half
// their weight per second, so a steady frame time converges to its rate.
float NextFpsEstimate(float fps, int elapsedMsec);

class Application {
 public:
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  virtual void LoadInitialConfig(bool resetConfig);
  virtual void Initialize();
  // Updates the frames-per-second estimate; derived frames call it after their own work.
  virtual void Frame();
  virtual void OnDrop(bool error, const std::string& reason);
  virtual void Shutdown(bool error, const std::string& message);
  // Runs for a command name that nothing registered.
  virtual void OnUnhandledCommand(const Cmd::Args& args);

  const Traits& GetTraits() const { return traits_; }

 protected:
  // The object becomes the one that BuiltApp returns and that receives unknown commands.
  explicit Application(Traits traits);

 private:
  Traits traits_;
  int lastFrameTime_ = 0;
};

// The one application object, built on first use. Defined by the program's application unit.
Application& GetApp();
// The application object once it exists, else null: for the core paths (shutdown) that also run
// in programs that have none, such as the tests.
Application* BuiltApp();
// Whether the application is a client; false while there is none.
bool IsClient();

}  // namespace Application
