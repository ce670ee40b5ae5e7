// The bit-packed message buffer through which every game message is written and read.
//
// Bit-stream mode (the default) packs values least significant bit first and codes every complete
// byte of a value with the static message code; out-of-band mode (oob set) stores whole
// little-endian bytes at the byte position. The buffer never owns its storage.
//
// Reads never leave the storage: a read that runs past the received data returns the
// past-the-end result (-1, bytes of 255, a cut string), and one that would pass the end of the
// storage stops there. A decoded escape symbol, which no correct writer produces, ends the message
// the same way. Main thread only: the string readers return shared buffers.
#pragma once

#include <cstdint>

#include "engine/network/Protocol.h"

struct msg_t {
  bool overflowed;  // a write was refused for lack of room; stays set until the next MSG_Init
  bool oob;
  uint8_t* data;
  int32_t maxsize;     // capacity of data in bytes
  int32_t cursize;     // bytes written, or bytes received
  int32_t uncompsize;  // sum of the bit counts of every write, refused ones included
  int32_t readcount;
  int32_t bit;
};

// Clears the message for use over storage of `capacity` bytes.
void MSG_Init(msg_t* msg, uint8_t* data, int capacity = Net::kMaxMessageLength);

// A negative count marks a signed field: reads sign-extend it. Writes are refused (overflowed)
// while fewer than 32 bytes are free; a bad count drops the game.
void MSG_WriteBits(msg_t* msg, int32_t value, int bits);
void MSG_WriteByte(msg_t* msg, int value);
void MSG_WriteShort(msg_t* msg, int value);
void MSG_WriteLong(msg_t* msg, int32_t value);
void MSG_WriteData(msg_t* msg, const void* data, int length);
void MSG_WriteDelta(msg_t* msg, int32_t oldValue, int32_t newValue, int bits);
// Appends stream bits that earlier writes coded into another message (from its bit 0), with the
// bit count those writes added to uncompsize: the same bytes as making the writes again, since
// coded bits do not depend on where they land. `coded` must be readable in whole 8-byte words
// past its last bit. False, writing nothing, when any of those writes could have been refused
// for lack of room: the caller makes them itself then.
bool MSG_WriteCoded(msg_t* msg, const uint8_t* coded, int bits, int uncompressedBits);
// A null string, or one too long for its limit, goes out as an empty string.
void MSG_WriteString(msg_t* msg, const char* text);
void MSG_WriteBigString(msg_t* msg, const char* text);

int32_t MSG_ReadBits(msg_t* msg, int bits);
int MSG_ReadByte(msg_t* msg);
int MSG_ReadShort(msg_t* msg);
int32_t MSG_ReadLong(msg_t* msg);
int32_t MSG_ReadDelta(msg_t* msg, int32_t oldValue, int bits);
void MSG_ReadData(msg_t* msg, void* data, int length);
// Each returns a buffer shared by all reads of its kind, valid until the next such read. The rest
// of a string longer than the limit stays in the message for the next read.
const char* MSG_ReadString(msg_t* msg);
const char* MSG_ReadStringLine(msg_t* msg);
const char* MSG_ReadBigString(msg_t* msg);
