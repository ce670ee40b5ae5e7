/*
 * Defines the client's global records and input accumulators, and the functions that start them
 * over or move the connection state.
 */
#include "engine/client/state/ClientState.h"

#include <cstring>
#include <memory>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"

clientStatic_t cls;
clientConnection_t clc;
clientActive_t cl;
refexport_t re;

int clientMouseDeltas[2][2];
int clientMouseIndex = 0;
int clientJoystickAxes[kJoystickAxes];

namespace {

Log::Logger connectionLog("client.connection");

// The user information every server the client joins is sent.
Cvar::Cvar<int> snaps("snaps", "snapshots per second that the client wants from the server",
                      Cvar::USERINFO, 40);
Cvar::Cvar<std::string> password("password", "client's password to get into the server",
                                 Cvar::USERINFO | Cvar::SECRET, "");
Cvar::Cvar<std::string> playerName("name", "player display name",
                                   Cvar::USERINFO | Cvar::ARCHIVE_WHEN_SET, "UnnamedPlayer");

// Value-initialised in place: the records are far too large for a temporary on the stack.
template <typename Record>
void ResetRecord(Record& record) {
  // Destroying first frees the strings and vectors the old record owns; construct_at without
  // arguments then value-initialises, which zeroes the plain fields as well.
  std::destroy_at(&record);
  std::construct_at(&record);
}

}  // namespace

void CL_SetState(connstate_t state) {
  if (state == cls.state) return;
  connectionLog.Debug("Connection state %i", int(state));
  cls.state = state;
}

void CL_ClearState() {
  ResetRecord(cl);
  // Motion gathered in the old level must not turn into commands in the next one.
  std::memset(clientMouseDeltas, 0, sizeof(clientMouseDeltas));
  clientMouseIndex = 0;
  std::memset(clientJoystickAxes, 0, sizeof(clientJoystickAxes));
}

void CL_ClearConnection() { ResetRecord(clc); }

void CL_ClearStatic() {
  ResetRecord(cls);
  // The reset leaves 0, which is CA_UNINITIALIZED, a state that the screen update treats as fatal.
  cls.state = CA_DISCONNECTED;
}
