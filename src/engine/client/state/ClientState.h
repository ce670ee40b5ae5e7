// The client's records: what lives as long as the client (`cls`), what belongs to one connection
// (`clc`, cleared at every disconnect) and what belongs to one level (`cl`, reset at every
// gamestate), with the renderer's entry points the client holds (`re`).
//
// Numbers that come from a server or a demo (sequences, command numbers, times) may be anything a
// 32-bit word holds: rings are indexed by their low bits (Client::RingSlot) and differences are
// taken with wrap-around (Client::WireDelta), never with signed overflow. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/filesystem/File.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Netchan.h"
#include "engine/network/Protocol.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"

enum connstate_t : int {
  CA_UNINITIALIZED = 0,
  CA_DISCONNECTED = 1,  // no server; the cgame module shows its menus
  CA_CONNECTING = 2,    // sending "getchallenge"
  CA_CHALLENGING = 3,   // sending "connect"
  CA_CONNECTED = 4,     // the netchan is up; waiting for the gamestate
  CA_DOWNLOADING = 5,
  CA_LOADING = 6,  // the cgame module loads the level
  CA_PRIMED = 7,   // waiting for the first snapshot
  CA_ACTIVE = 8,
};

// Bits of clientStatic_t::keyCatchers: who receives key and mouse input.
constexpr int KEYCATCH_CONSOLE = 0x1;
constexpr int KEYCATCH_UI = 0x2;  // set by the cgame module: key presses run no bindings
constexpr int KEYCATCH_CGAME = 0x4;

namespace Client {

// Texts, terminator included.
constexpr int kMaxServerName = 256;
constexpr int kMaxReconnectCommand = 1024;
constexpr int kMaxServerMessage = 256;
constexpr int kMaxCommandText = Net::kMaxStringChars;
constexpr int kMaxDownloadList = 1024;
constexpr int kMaxMapName = 64;
// User commands kept (a power of two).
constexpr int kCmdBackup = 64;
constexpr int kMaxAreaBytes = 32;
// Snapshot flag: the server has not put the client in the game yet.
constexpr int kSnapNotActive = 2;

// The slot of a wire number in a ring of `size` entries: its low bits.
template <int size>
constexpr int RingSlot(int32_t number) {
  static_assert(size > 0 && (size & (size - 1)) == 0, "rings have a power-of-two size");
  return int(uint32_t(number) & uint32_t(size - 1));
}

// a - b and a + b for wire numbers, wrapping around instead of overflowing.
constexpr int32_t WireDelta(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr int32_t WireAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace Client

struct clientStatic_t {
  connstate_t state;
  int keyCatchers;
  // The server as typed, without "bxq://", password and path; "loopback" for the listen server.
  std::string servername;
  // The whole last "connect" line, for "reconnect"; empty for the listen server.
  std::string reconnectCommand;
  bool rendererStarted;
  bool soundStarted;
  bool cgameStarted;
  int realtime;  // the client clock, advanced by every frame
  int frametime;
  int framecount;
  GLConfig glconfig;
  GLConfigExt glconfig2;
  qhandle_t charSetShader;
  qhandle_t whiteShader;
  qhandle_t consoleShader;
  font_t* consoleFont;  // null while the bitmap font is used
  bool useLegacyConsoleFont;
  // The package being fetched: its local path, the file its data goes to (empty when none is
  // being fetched), and whether anything was requested since the last gamestate.
  std::string downloadName;
  std::string downloadTempName;
  std::string originalDownloadName;
  bool downloadRestart;
};

struct clientConnection_t {
  int32_t clientNum;
  int32_t lastPacketSentTime;  // realtime of the last packet written
  int32_t lastPacketTime;      // realtime of the last packet received that was not out-of-band
  netadr_t serverAddress;
  int32_t connectTime;  // realtime of the last handshake packet; -99999 sends at once
  int32_t connectPacketCount;
  char serverMessage[Client::kMaxServerMessage];
  char challenge[Client::kMaxCommandText];
  netchan_t netchan;

  // Client commands: number n lives in slot RingSlot(n).
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  char reliableCommands[Net::kMaxReliableCommands][Client::kMaxCommandText];

  int32_t serverMessageSequence;      // netchan sequence of the last parsed message
  int32_t serverCommandSequence;      // highest server command number received
  int32_t lastExecutedServerCommand;  // the newest handed to the cgame module
  char serverCommands[Net::kMaxReliableCommands][Client::kMaxCommandText];

  // Pairs of '@', remote name, '@', local path.
  char downloadList[Client::kMaxDownloadList];
  // The package being fetched: the in-band file (closed when none is written), the next block
  // expected, the bytes received and the size the server announced.
  FS::File download;
  int32_t downloadBlock;
  int32_t downloadCount;
  int32_t downloadSize;
  bool wwwDownload;    // an HTTP download runs
  bool wwwDlAborting;  // it failed and the server was told
  // Local paths ("pkg/..."), each after an '@': the packages fetched over HTTP since the last
  // gamestate, and those of them that came with a wrong checksum (never fetched that way again).
  std::string redirectedList;
  std::string badChecksumList;

  // Demos: the name recorded or played (at most 63 characters), and the open file of either.
  std::string demoName;
  bool demorecording;
  bool demoplaying;
  bool demowaiting;  // the recording waits for a snapshot that is not delta-coded
  bool firstDemoFrameSkipped;
  fsHandle_t demofile;  // 0 when none is open
  // A timed playback: frames drawn, engine milliseconds at the first, server time of the first
  // snapshot.
  int32_t timeDemoFrames;
  int32_t timeDemoStart;
  int32_t timeDemoBaseTime;
};

// What the client keeps of a received snapshot beside its entities.
struct SnapshotInfo {
  bool valid;  // complete and decodable
  int32_t snapFlags;
  int32_t serverTime;
  int32_t messageNum;  // netchan sequence of the message that carried it
  int32_t deltaNum;    // message it was delta-coded against; -1 for none
  int32_t ping;        // 999 when unknown
  uint8_t areamask[Client::kMaxAreaBytes];
  playerState_t ps;
  int32_t serverCommandNum;
};

// One received snapshot.
struct ClientSnapshot : SnapshotInfo {
  std::vector<entityState_t> entities;  // in ascending entity number
};

// What the client recorded of one packet it sent.
struct outPacket_t {
  int32_t p_cmdNumber;
  int32_t p_serverTime;  // of the last user command written; 0 when none
  int32_t p_realtime;
};

// Directions 1..5 of double taps: "moveleft", "moveright", "forward", "back", "moveup".
constexpr int kDoubleTapDirections = 5;
struct DoubleTapState {
  int32_t pressedTime[kDoubleTapDirections];
  int32_t releasedTime[kDoubleTapDirections];
  int32_t lastDoubleTapTime;  // 0: none
};

struct clientActive_t {
  std::array<std::string, Net::kMaxConfigstrings> gameState;  // the configstrings
  int timeoutCount;
  // The latest valid snapshot; its entities stay in its slot of snapshots, so that no snapshot's
  // entities are copied twice.
  SnapshotInfo snap;

  int32_t serverTime;
  int32_t oldServerTime;
  int32_t oldFrameServerTime;
  int32_t serverTimeDelta;
  bool extrapolatedSnapshot;
  bool newSnapshots;

  std::string mapname;
  int32_t serverId;
  usercmd_t cmds[Client::kCmdBackup];
  int32_t cmdNumber;
  outPacket_t outPackets[Net::kPacketBackup];  // by outgoing sequence
  float viewangles[3];
  // Set by the cgame module: bytes 20 and 21 of every user command, and the mouse's factor.
  int32_t cgameUserCmdValues[2];
  float cgameMouseScale;
  DoubleTapState doubleTapState;

  ClientSnapshot snapshots[Net::kPacketBackup];  // by message number
  entityState_t entityBaselines[Net::kMaxEntities];
};

extern clientStatic_t cls;
extern clientConnection_t clc;
extern clientActive_t cl;

// The renderer's entry points while the renderer runs; empty otherwise.
extern refexport_t re;

// Mouse motion not yet turned into a user command, per mouse index, and the joystick axes; zeroed
// with cl.
constexpr int kJoystickAxes = 6;
extern int clientMouseDeltas[2][2];
extern int clientMouseIndex;
extern int clientJoystickAxes[kJoystickAxes];

// Moves the connection to a new state.
void CL_SetState(connstate_t state);
// Frees the level record and starts it over.
void CL_ClearState();
// Clears the connection record.
void CL_ClearConnection();
// Clears everything that lives as long as the client: disconnected, clock at 0.
void CL_ClearStatic();
