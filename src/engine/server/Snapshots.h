// Each due client's next message: reliable commands, a delta-coded snapshot of what it can see,
// download blocks; and the rate that decides when the next one may go.
#pragma once

#include <cstdint>

struct client_t;
struct clientSnapshot_t;
struct msg_t;

// Builds and sends the client's next message.
void SV_SendClientSnapshot(client_t& client);
// Frame bookkeeping, the end byte, transmission (or the queue) and the next send time.
void SV_SendMessageToClient(msg_t* message, client_t& client);
// Milliseconds a message of size bytes occupies the client's link.
int SV_RateMsec(bool downloading, int rate, int size);
// After the last pending fragment: sends queued messages until one leaves fragments pending.
void SV_TransmitQueuedMessages(client_t& client);

// The entity numbers a snapshot holds while it is built.
struct snapshotEntityNumbers_t {
  int numSnapshotEntities = 0;
  int snapshotEntities[2048];
};
void SV_AddEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityNumbers_t& numbers);
