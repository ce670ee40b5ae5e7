#include "engine/server/Snapshots.h"

void SV_SendClientSnapshot(client_t&) {}
void SV_SendMessageToClient(msg_t*, client_t&) {}
int SV_RateMsec(bool, int, int) { return 0; }
void SV_TransmitQueuedMessages(client_t&) {}
void SV_AddEntitiesVisibleFromPoint(const float*, clientSnapshot_t&, snapshotEntityNumbers_t&) {}
