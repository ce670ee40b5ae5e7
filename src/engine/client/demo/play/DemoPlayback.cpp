/*
 * Plays a demo file by feeding its records to the server-message parser. CL_PlayDemo opens the
 * file and reads until the client is primed, then CL_DemoFrame reads on from the frame loop, first
 * up to an active snapshot and then whatever the frame's server time makes due. The position in
 * the replay lives in the shared clc, cl and cls, which the parser changes as well, so the state
 * is checked again after a read. Playback ends by an exception from CL_DemoCompleted or Sys::Drop,
 * which unwinds through these functions.
 */
#include "engine/client/demo/play/DemoPlayback.h"

#include <cstdint>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/demo/record/DemoFormat.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/FileCompletion.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/network/Message.h"

namespace {

// A timed playback advances the replay this much per drawn frame.
constexpr int kTimeDemoFrameMsec = 50;

// Registered with the frame loop, which draws a timed playback's frames as fast as it can.
bool TimeDemo() { return Cvar_VariableValue("demo.timedemo") != 0; }

// Reads exactly length bytes of the demo.
bool ReadWhole(void* buffer, int length) { return FS_Read(buffer, length, clc.demofile) == length; }

// The names tried for a demo: as given when it ends in the protocol's extension, else with it.
std::string DemoPath(const std::string& name, int protocol) {
  // The extension is compared without regard to case. For protocol 85 both "foo" and "foo.dm_85"
  // lead to "demos/foo.dm_85".
  const std::string extension = ".dm_" + std::to_string(protocol);
  const bool hasExtension = name.size() >= extension.size() &&
                            Str::IsIEqual(name.substr(name.size() - extension.size()), extension);
  return hasExtension ? std::string(Demo::kDirectory) + "/" + name : Demo::FilePath(name, protocol);
}

bool Active(const SnapshotInfo& snapshot) {
  return (snapshot.snapFlags & Client::kSnapNotActive) == 0;
}

// The first call reads nothing and only sets the flag. Later calls read one record per frame until
// a snapshot without the not-active flag arrives, and inactive ones are used up on the way.
void ReadPrimedFrame() {
  if (!clc.firstDemoFrameSkipped) {
    clc.firstDemoFrameSkipped = true;
    return;
  }
  CL_ReadDemoMessage();
  if (cls.state != CA_PRIMED || !cl.newSnapshots) return;
  cl.newSnapshots = false;
  if (Active(cl.snap)) CL_FirstSnapshot();
}

void ReadDueRecords() {
  if (TimeDemo()) {
    // The clock starts at the first timed frame, so loading the level does not count towards the
    // result.
    if (clc.timeDemoStart == 0) clc.timeDemoStart = Sys::Milliseconds();
    // Frame time comes from the frame count and not from the clock: the first timed frame is the
    // base time plus 50, the second plus 100.
    cl.serverTime = Client::WireAdd(clc.timeDemoBaseTime,
                                    kTimeDemoFrameMsec * clc.timeDemoFrames + kTimeDemoFrameMsec);
    ++clc.timeDemoFrames;
  }
  // Reads until the newest snapshot lies ahead of the frame. At server time 1000, snapshots at 950
  // and 1000 both cause another read, and one at 1050 stops the loop. The end of the file leaves
  // it by exception.
  while (Client::WireDelta(cl.serverTime, cl.snap.serverTime) >= 0) {
    CL_ReadDemoMessage();
    // A record can take the client out of the active state, and then the remaining records must
    // not be read as part of this frame.
    if (cls.state != CA_ACTIVE) {
      Cvar_Set("timescale", "1");
      return;
    }
  }
}

class DemoPlayCmd : public Cmd::StaticCmd {
 public:
  DemoPlayCmd() : StaticCmd("demo_play", Cmd::SYSTEM, "Starts playing a demo file") {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() != 2) {
      PrintUsage(args, "<demoname>", "starts playing a demo file");
      return;
    }
    CL_PlayDemo(args.Argv(1));
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    if (argNum != 1) return {};
    return FS::HomePath::CompleteFilename(prefix, Demo::kDirectory,
                                          ".dm_" + std::to_string(Demo::kProtocol), false, false);
  }
};
DemoPlayCmd demoPlayCmd;

}  // namespace

void CL_PlayDemo(const std::string& name) {
  Cvar_Set("sv_killserver", "1");
  // Has to come before the file is opened: clc.demofile is also the handle of a running recording.
  CL_Disconnect(true);
  std::string path;
  // The first protocol whose file opens wins. When neither does, path holds the last name tried,
  // and that is the one in the error.
  for (int protocol : {Demo::kOldProtocol, Demo::kProtocol}) {
    path = DemoPath(name, protocol);
    FS_FOpenFileRead(path, &clc.demofile);
    if (clc.demofile != 0) break;
  }
  if (clc.demofile == 0) Sys::Drop("couldn't open %s", path);
  clc.demoName = name.substr(0, Client::kMaxMapName - 1);
  Con_Close();
  clc.demoplaying = true;
  // Satisfies the condition of the loop below, which reads records until the parser brings the
  // client to CA_PRIMED or drops it below CA_CONNECTED.
  CL_SetState(CA_CONNECTED);
  while (cls.state >= CA_CONNECTED && cls.state < CA_PRIMED) CL_ReadDemoMessage();
  clc.firstDemoFrameSkipped = false;
}

void CL_ReadDemoMessage() {
  static uint8_t buffer[Net::kMaxMessageLength];
  if (clc.demofile == 0) CL_DemoCompleted();
  uint8_t header[Demo::kRecordHeaderBytes];
  if (!ReadWhole(header, Demo::kRecordHeaderBytes)) CL_DemoCompleted();
  const int32_t length = Demo::GetWord(header + 4);
  // Must precede the check for negative lengths, since the end word is itself -1.
  if (length == Demo::kEndWord) CL_DemoCompleted();
  clc.serverMessageSequence = Demo::GetWord(header);
  // Both length checks stand before the read because the buffer holds kMaxMessageLength bytes and
  // the length comes straight from the file.
  if (length > Net::kMaxMessageLength) Sys::Drop("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
  if (length < 0) Sys::Drop("CL_ReadDemoMessage: bad demo message length %i", length);
  if (!ReadWhole(buffer, length)) {
    Log::Notice("Demo file was truncated.");
    CL_DemoCompleted();
  }
  clc.lastPacketTime = cls.realtime;
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  message.cursize = length;
  CL_ParseServerMessage(&message);
}

void CL_DemoCompleted() {
  if (TimeDemo() && clc.timeDemoStart != 0) {
    const int elapsed = Client::WireDelta(Sys::Milliseconds(), clc.timeDemoStart);
    // Guards the division below. As an example, 500 frames in 2000 ms are reported as 2.0s and
    // 250.0 fps.
    if (elapsed > 0) {
      Log::Notice("%i frames, %3.1fs: %3.1f fps", clc.timeDemoFrames, elapsed / 1000.0,
                  clc.timeDemoFrames * 1000.0 / elapsed);
    }
  }
  throw Sys::DropErr(false, "Demo completed");
}

void CL_DemoFrame() {
  if (!clc.demoplaying) return;
  if (cls.state == CA_PRIMED) {
    ReadPrimedFrame();
  } else if (cls.state == CA_ACTIVE) {
    ReadDueRecords();
  }
}
