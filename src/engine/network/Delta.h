// Delta coding of entity and player states: only the fields that differ from a base the receiver
// already holds travel, in the order of the field tables (NetFields.h).
//
// Readers of network data drop the game on a bad field count; values read past the end of the
// message come back as the message's past-the-end results. Main thread only.
#pragma once

#include "engine/network/Message.h"
#include "engine/network/Protocol.h"

// Writes nothing for two equal states unless forced; a null `to` writes a removal of `from`
// (nothing when both are null). `from` must be a real base when `to` is not null.
void MSG_WriteDeltaEntity(msg_t* msg, const entityState_t* from, const entityState_t* to,
                          bool force);
// Reads one entity after its 13-bit number, which the caller has read. `to` may be `from`.
void MSG_ReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to, int number);

// A null `from` is a zeroed block. Both drop the game while no table is installed.
void MSG_WriteDeltaPlayerstate(msg_t* msg, const playerState_t* from, const playerState_t* to);
void MSG_ReadDeltaPlayerstate(msg_t* msg, const playerState_t* from, playerState_t* to);

// User commands, each against the one before it (the first against an all-zero command): the
// server time as an 8-bit step or whole, then, unless nothing else changed, every field as a
// delta in the order the protocol fixes.
void MSG_WriteDeltaUsercmd(msg_t* msg, const usercmd_t& from, const usercmd_t& to);
void MSG_ReadDeltaUsercmd(msg_t* msg, const usercmd_t& from, usercmd_t& to);

// The network debug output: 0 prints nothing; 2 and up (or -1 for entities only, -2 for the
// player state only) log each delta; 4 also names changed array fields.
void MSG_SetShowNet(int level);
