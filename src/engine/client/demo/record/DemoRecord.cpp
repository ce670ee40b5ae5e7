/*
 * Records the running game into a demo file. CL_Record opens the file and writes a gamestate made
 * from what the client knows now, then holds back live messages until CL_DemoFullSnapshot reports
 * a snapshot that needs no earlier one. From then on CL_WriteDemoMessage appends each message it
 * is given, until CL_StopRecord writes the end record or a write fails. The handle and the flags
 * sit in clc, and CloseRecording resets them together.
 */
#include "engine/client/demo/record/DemoRecord.h"

#include "engine/client/demo/record/DemoFormat.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/LocalTime.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/Path.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"

namespace {

constexpr std::size_t kMaxDemoName = 63;

// Players can't set these two variables, so the code changes them with SetValueForce.
Cvar::Cvar<bool> isRecording("demo.status.isrecording",
                             "(Read-only) Whether there is a demo currently being recorded",
                             Cvar::READ_ONLY, false);
Cvar::Cvar<std::string> recordingName("demo.status.filename",
                                      "(Read-only) Name of the demo currently being recorded",
                                      Cvar::READ_ONLY, "");

bool AutoRecord() { return Cvar_VariableValue("cl_autorecord") != 0; }

void WarnWriteFailed() {
  Log::Warn("couldn't write %s.", Demo::FilePath(clc.demoName, Demo::kProtocol));
}

// Returns whether the file closed cleanly.
bool CloseRecording() {
  const bool closed = FS_FCloseFile(clc.demofile) == 0;
  // The handle and both flags are cleared even when closing failed, so a broken file can't keep
  // the recording alive.
  clc.demofile = 0;
  clc.demorecording = false;
  clc.demowaiting = false;
  Cvar::SetValueForce("demo.status.isrecording", "0");
  Cvar::SetValueForce("demo.status.filename", "");
  Log::Notice("Stopped demo.");
  return closed;
}

// A failed write ends the recording, never the game.
bool WriteOrStop(const void* data, int length) {
  // A short write counts as a failure, just like one that writes nothing.
  if (FS_Write(data, length, clc.demofile) == length) return true;
  WarnWriteFailed();
  CloseRecording();
  return false;
}

bool WriteRecord(int32_t sequence, const uint8_t* data, int length) {
  uint8_t header[Demo::kRecordHeaderBytes];
  Demo::PutWord(header, sequence);
  Demo::PutWord(header + 4, length);
  // The && matters: when the header fails, WriteOrStop has already closed the file and zeroed the
  // handle, so the body must not be written.
  return WriteOrStop(header, sizeof(header)) && WriteOrStop(data, length);
}

// What a gamestate of the server would hold now: the configstrings that are set, the baselines
// of every entity but the world, and the client's slot.
void WriteGamestate() {
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, clc.reliableSequence);
  MSG_WriteByte(&message, svc_gamestate);
  MSG_WriteLong(&message, clc.serverCommandSequence);
  for (int i = 0; i < Net::kMaxConfigstrings; ++i) {
    const std::string& text = cl.gameState[std::size_t(i)];
    // Unset strings are left out, which saves room in a message limited to kMaxMessageLength.
    if (text.empty()) continue;
    MSG_WriteByte(&message, svc_configstring);
    MSG_WriteShort(&message, i);
    MSG_WriteBigString(&message, text.c_str());
  }
  // Baselines are coded as differences from an all-zero entity, so a reader needs no earlier state
  // to decode them.
  const entityState_t nothing{};
  for (int i = 1; i < Net::kMaxEntities; ++i) {
    const entityState_t& baseline = cl.entityBaselines[i];
    // A zero number marks a slot without a baseline. Entity 0 could not be told from an empty
    // slot, and the loop starts at 1.
    if (baseline.number == 0) continue;
    MSG_WriteByte(&message, svc_baseline);
    MSG_WriteDeltaEntity(&message, &nothing, &baseline, true);
  }
  MSG_WriteByte(&message, svc_EOF);
  MSG_WriteLong(&message, clc.clientNum);
  MSG_WriteByte(&message, svc_EOF);
  // Numbered one below the latest server message. If that is 120, the gamestate becomes 119, and a
  // live record of message 120 can still follow in order.
  WriteRecord(Client::WireDelta(clc.serverMessageSequence, 1), message.data, message.cursize);
}

// The generated parts of a name become a valid file name: what the home path refuses is "_".
std::string FileNamePart(std::string_view text) {
  std::string part;
  char previous = '_';
  for (char c : text) {
    // Compares with the last character written, not the last one read. "a...b" therefore becomes
    // "a._.b", since the replaced dot no longer counts as a dot.
    const bool dotAfterDot = c == '.' && previous == '.';
    // Between two letters the character is judged alone.
    const bool allowed = c != '/' && FS::Path::IsValid(std::string{'a', c, 'a'}, false);
    part += allowed && !dotAfterDot ? c : '_';
    previous = part.back();
  }
  // The check above puts a letter after every character, so it can't notice a dot at the very end.
  if (!part.empty() && part.back() == '.') part.back() = '_';
  return part;
}

class DemoRecordCmd : public Cmd::StaticCmd {
 public:
  DemoRecordCmd()
      : StaticCmd("demo_record", Cmd::SYSTEM, "Begins recording a demo from the current position") {
  }

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() > 2) {
      PrintUsage(args, "[demoname]", "Begins recording a demo from the current position");
      return;
    }
    if (clc.demorecording) {
      Log::Warn("Already recording.");
      return;
    }
    if (cls.state != CA_ACTIVE) {
      Log::Warn("You must be in a level to record.");
      return;
    }
    // Only a hint for a game on the local server; the recording starts regardless.
    if (Str::IsIEqual(cls.servername, "loopback") &&
        Cvar_VariableValue("g_synchronousClients") == 0) {
      Log::Warn("You should set '%s' for smoother demo recording", "g_synchronousClients 1");
    }
    CL_Record(args.Argc() == 2 ? args.Argv(1) : "");
  }
};
DemoRecordCmd demoRecordCmd;

class DemoRecordStopCmd : public Cmd::StaticCmd {
 public:
  DemoRecordStopCmd() : StaticCmd("demo_record_stop", Cmd::SYSTEM, "Stops recording a demo") {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() != 1) {
      PrintUsage(args, "", "Stops recording a demo");
      return;
    }
    if (!clc.demorecording) {
      Log::Notice("Not recording a demo.");
      return;
    }
    CL_StopRecord();
  }
};
DemoRecordStopCmd demoRecordStopCmd;

}  // namespace

std::string CL_AutoDemoName() {
  qtime_t now{};
  Com_LocalTime(&now);
  // Reduces the map to its bare name, so "maps/foo.bsp" contributes "foo".
  const std::string map = FS::Path::StripExtension(FS::Path::BaseName(cl.mapname));
  return Str::Format("%04i-%02i-%02i_%02i%02i%02i_%s_%s", now.tm_year + 1900, now.tm_mon + 1,
                     now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                     FileNamePart(NET_AdrToString(clc.serverAddress)), FileNamePart(map));
}

void CL_Record(const std::string& name) {
  // The limit applies to typed and automatic names alike, and a long map name loses its end first.
  const std::string demoName = (name.empty() ? CL_AutoDemoName() : name).substr(0, kMaxDemoName);
  const std::string path = Demo::FilePath(demoName, Demo::kProtocol);
  const fsHandle_t file = FS_FOpenFileWrite(path);
  // Nothing in clc has changed yet, so a failed open leaves the client as it was.
  if (file == 0) {
    Log::Warn("couldn't open %s.", path);
    return;
  }
  Log::Notice("recording to %s.", path);
  clc.demofile = file;
  clc.demorecording = true;
  clc.demoName = demoName;
  Cvar::SetValueForce("demo.status.isrecording", "1");
  Cvar::SetValueForce("demo.status.filename", demoName);
  // Live messages wait for a full snapshot, because a delta would refer to a snapshot that the
  // file does not contain.
  clc.demowaiting = true;
  // Comes last because a failed write in here closes the recording. Flags set after it would claim
  // a recording that has no file.
  WriteGamestate();
}

void CL_StopRecord() {
  if (!clc.demorecording) return;
  uint8_t end[Demo::kRecordHeaderBytes];
  Demo::PutWord(end, Demo::kEndWord);
  Demo::PutWord(end + 4, Demo::kEndWord);
  const bool written = FS_Write(end, sizeof(end), clc.demofile) == sizeof(end);
  // CloseRecording stands first in the condition so that the file is closed even when the end
  // record could not be written. Either failure gives the same single warning.
  if (!CloseRecording() || !written) WarnWriteFailed();
}

void CL_WriteDemoMessage(const msg_t& message, int headerBytes) {
  if (!clc.demorecording || clc.demowaiting) return;
  // Drops the header from both the start and the length: a 500-byte message with a 12-byte header
  // is stored as 488 bytes.
  WriteRecord(clc.serverMessageSequence, message.data + headerBytes, message.cursize - headerBytes);
}

void CL_DemoFullSnapshot() {
  // A recording started by the branch below is waiting again when CL_Record returns, so it takes
  // another full snapshot to let live messages through.
  if (clc.demorecording) {
    clc.demowaiting = false;
  } else if (AutoRecord()) {
    CL_Record("");
  }
}
