/*
 * Holds the two field tables that steer delta coding and prints them for the "fieldinfo" command.
 * The entity table is filled in at build time, while the player-state table starts empty and is
 * replaced as a whole once its entries have been checked against the block size that comes with
 * it. Both accessors hand out the same vector by reference, so the coders see a newly installed
 * table at once. The listing orders its output by the change counters kept in the entries and
 * leaves the tables themselves alone.
 */
#include "engine/network/NetFields.h"

#include <algorithm>
#include <cstddef>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/DeltaCoding.h"
#include "engine/network/Protocol.h"

// The printed names keep the spaced subscripts that field listings have always shown.
#define NETF(name, field, bits) \
  netField_t { name, int32_t(offsetof(entityState_t, field)), bits, 0 }

// Most often changed first; three pairs are out of layout order (loopSound and constantLight,
// frame and clientNum, generic1 and misc).
std::array<netField_t, Net::kEntityFieldCount> entityStateFields = {
    NETF("eType", eType, 8),
    NETF("eFlags", eFlags, 24),
    NETF("pos.trType", pos.trType, 8),
    NETF("pos.trTime", pos.trTime, 32),
    NETF("pos.trDuration", pos.trDuration, 32),
    NETF("pos.trBase[ 0 ]", pos.trBase[0], 0),
    NETF("pos.trBase[ 1 ]", pos.trBase[1], 0),
    NETF("pos.trBase[ 2 ]", pos.trBase[2], 0),
    NETF("pos.trDelta[ 0 ]", pos.trDelta[0], 0),
    NETF("pos.trDelta[ 1 ]", pos.trDelta[1], 0),
    NETF("pos.trDelta[ 2 ]", pos.trDelta[2], 0),
    NETF("apos.trType", apos.trType, 8),
    NETF("apos.trTime", apos.trTime, 32),
    NETF("apos.trDuration", apos.trDuration, 32),
    NETF("apos.trBase[ 0 ]", apos.trBase[0], 0),
    NETF("apos.trBase[ 1 ]", apos.trBase[1], 0),
    NETF("apos.trBase[ 2 ]", apos.trBase[2], 0),
    NETF("apos.trDelta[ 0 ]", apos.trDelta[0], 0),
    NETF("apos.trDelta[ 1 ]", apos.trDelta[1], 0),
    NETF("apos.trDelta[ 2 ]", apos.trDelta[2], 0),
    NETF("time", time, 32),
    NETF("time2", time2, 32),
    NETF("origin[ 0 ]", origin[0], 0),
    NETF("origin[ 1 ]", origin[1], 0),
    NETF("origin[ 2 ]", origin[2], 0),
    NETF("origin2[ 0 ]", origin2[0], 0),
    NETF("origin2[ 1 ]", origin2[1], 0),
    NETF("origin2[ 2 ]", origin2[2], 0),
    NETF("angles[ 0 ]", angles[0], 0),
    NETF("angles[ 1 ]", angles[1], 0),
    NETF("angles[ 2 ]", angles[2], 0),
    NETF("angles2[ 0 ]", angles2[0], 0),
    NETF("angles2[ 1 ]", angles2[1], 0),
    NETF("angles2[ 2 ]", angles2[2], 0),
    NETF("otherEntityNum", otherEntityNum, 13),
    NETF("otherEntityNum2", otherEntityNum2, 13),
    NETF("groundEntityNum", groundEntityNum, 13),
    NETF("loopSound", loopSound, 8),
    NETF("constantLight", constantLight, 32),
    NETF("modelindex", modelindex, 9),
    NETF("modelindex2", modelindex2, 9),
    NETF("frame", frame, 16),
    NETF("clientNum", clientNum, 8),
    NETF("solid", solid, 24),
    NETF("event", event, 10),
    NETF("eventParm", eventParm, 8),
    NETF("eventSequence", eventSequence, 8),
    NETF("events[ 0 ]", events[0], 8),
    NETF("events[ 1 ]", events[1], 8),
    NETF("events[ 2 ]", events[2], 8),
    NETF("events[ 3 ]", events[3], 8),
    NETF("eventParms[ 0 ]", eventParms[0], 8),
    NETF("eventParms[ 1 ]", eventParms[1], 8),
    NETF("eventParms[ 2 ]", eventParms[2], 8),
    NETF("eventParms[ 3 ]", eventParms[3], 8),
    NETF("weapon", weapon, 8),
    NETF("legsAnim", legsAnim, 10),
    NETF("torsoAnim", torsoAnim, 10),
    NETF("generic1", generic1, 10),
    NETF("misc", misc, 16),
    NETF("weaponAnim", weaponAnim, 10),
};

#undef NETF

namespace {

// Belongs together with the size below: the offsets were checked against that size, so the two
// must only be replaced as a pair.
std::vector<netField_t> playerStateFields;
int playerStateSize = 0;

// Offsets index a raw block of bytes, so every entry must lie wholly inside the first size bytes.
// An empty table passes, provided the size itself is acceptable.
bool ValidPlayerStateTable(const std::vector<netField_t>& table, int size) {
  if (size % 4 != 0 || size < Net::kMinPlayerStateSize || size > Net::kMaxPlayerStateSize) {
    return false;
  }
  // The number of coded fields is sent in 8 bits, so a 256th entry could not be counted on the
  // wire.
  if (table.size() > size_t(Net::kMaxPlayerStateFields)) return false;
  for (const netField_t& field : table) {
    if (field.offset < 0 || field.offset % 4 != 0) return false;
    if (field.bits == Net::kArrayField) {
      // An array field covers 16 words, or 64 bytes. With a size of 600 its highest offset is 536,
      // since 536 + 64 = 600.
      if (field.offset > size - Net::kArrayWords * 4) return false;
    } else if (field.offset >= size || field.bits < -31 || field.bits > 32) {
      // Offset and size are both multiples of 4, so an offset below the size leaves room for a
      // whole word: 596 is the last one for a size of 600. The width range takes in 0, the float
      // marker.
      return false;
    }
  }
  return true;
}

// A template because one table is an array and the other a vector. It sorts pointers, not entries,
// because the order of the entries decides the order on the wire.
template <typename Table>
void PrintTable(const Table& table, const char* title, const char* opening, const char* entry) {
  std::vector<const netField_t*> sorted;
  for (const netField_t& field : table) sorted.push_back(&field);
  // The stable sort keeps table order among equal counters: counters 3, 7, 3 list the second
  // entry, then the first, then the third.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const netField_t* a, const netField_t* b) { return a->used > b->used; });
  Log::Notice(title);
  Log::Notice(opening);
  for (const netField_t* field : sorted) DeltaCoding::Notice(entry, field->name, field->bits);
  Log::Notice("};");
}

}  // namespace

void MSG_SetPlayerStateNetcodeTable(std::vector<netField_t> table, int size) {
  // The check precedes both assignments, so a refused table leaves the installed table and size
  // untouched.
  if (!ValidPlayerStateTable(table, size)) Sys::Drop("bad playerstate netcode table");
  playerStateFields = std::move(table);
  playerStateSize = size;
}

// The reference stays valid across installs, but pointers to single entries do not survive the
// next one.
const std::vector<netField_t>& MSG_PlayerStateFields() { return playerStateFields; }

int MSG_PlayerStateSize() { return playerStateSize; }

// Writable access to the same vector, which lets the coder update the change counters. Offsets and
// widths changed through it would bypass the checks made at installation.
std::vector<netField_t>& DeltaCoding::PlayerStateFields() { return playerStateFields; }

// Until a player-state table is installed, the second listing consists of its title, opening line
// and closing brace only.
void MSG_FieldInfo_f() {
  PrintTable(entityStateFields, "Entitystate fields in order of priority",
             "netField_t entityStateFields[] = {", "{ NETF (%s), %i },");
  PrintTable(playerStateFields, "Playerstate fields in order of priority",
             "netField_t playerStateFields[] = {", "{ PSF(%s), %i },");
}
