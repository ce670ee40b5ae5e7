// What the test client reads of a server message: the acknowledgement of its client commands,
// server commands, the gamestate and snapshots. A message it cannot go on reading ends with an
// exception, which the caller records as a fault.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "engine/core/CommandText.h"
#include "engine/core/Format.h"
#include "engine/core/InfoString.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/FieldReader.h"
#include "engine/network/Message.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/TestClient.h"

namespace TestSupport {
namespace {

// Past the last entity of the old snapshot in the merge.
constexpr int kNoMoreEntities = 99999;

// Throws, so control never returns to the parser that calls it; noreturn tells the compiler so.
[[noreturn]] void Malformed(const std::string& text) { throw std::runtime_error(text); }

// Called after reads, not before them: an overrun shows in readcount having passed cursize.
// Equality is allowed, as a message may be consumed to its last byte.
void CheckNotPastEnd(const msg_t& message, const char* what) {
  if (message.readcount > message.cursize) Malformed(Str::Format("%s: read past the end", what));
}

void CheckNotPastEnd(const FieldReader& reader, const char* what) {
  if (reader.PastEnd()) Malformed(Str::Format("%s: read past the end", what));
}

}  // namespace

// Commands carry no length, so each parser must leave the message just behind its own command. An
// unknown command byte cannot be skipped for that reason and ends the parse.
void TestClient::ParseServerMessage(msg_t* message) {
  message->oob = false;
  int acknowledged = MSG_ReadLong(message);
  CheckNotPastEnd(*message, "server message");
  // An acknowledgement out of range is answered as a real client does: everything counts as seen.
  if (acknowledged < reliableSequence_ - kMaxReliableCommands || acknowledged > reliableSequence_) {
    // Only recorded, since the rest of the message can still be read. Both ends of the range pass:
    // reliableSequence_ itself and reliableSequence_ - kMaxReliableCommands.
    Fault(Str::Format("reliable acknowledge %i out of range (sent %i)", acknowledged,
                      reliableSequence_));
    acknowledged = reliableSequence_;
  }
  // Keeps the acknowledgement from running backwards: 5 arriving after 7 leaves 7.
  reliableAcknowledge_ = std::max(reliableAcknowledge_, acknowledged);

  for (;;) {
    // Catches an overrun by the preceding command before another byte is taken for a command.
    CheckNotPastEnd(*message, "server message");
    int command = MSG_ReadByte(message);
    switch (command) {
      case svc_EOF:
        return;
      case svc_nop:
        break;
      case svc_serverCommand:
        ParseServerCommand(message);
        break;
      case svc_gamestate:
        ParseGamestate(message);
        break;
      case svc_snapshot:
        ParseSnapshot(message);
        break;
      case svc_download:
        ParseDownload(message);
        break;
      default:
        Malformed(Str::Format("unexpected server command byte %i", command));
    }
  }
}

// The block number picks the layout: a redirect, an error text or a block of data. False means a
// data size out of range; an overrun is not reported, so the caller has to check for it.
bool ReadDownloadPart(msg_t* message, DownloadPart& part) {
  part = DownloadPart{};
  part.block = MSG_ReadShort(message);
  if (part.IsRedirect()) {
    part.bytes = MSG_ReadString(message);
    part.packageSize = MSG_ReadLong(message);
    part.baseLength = MSG_ReadLong(message);
    return true;
  }
  // In block 0 the total size stands ahead of both the error text and the data, so it is read
  // before the error test.
  if (part.block == 0) part.totalSize = MSG_ReadLong(message);
  if (part.IsError()) {
    part.bytes = MSG_ReadString(message);
    return true;
  }
  int size = MSG_ReadShort(message);
  // Must come before the resize, where a size of -1 would turn into a huge unsigned number. A size
  // of 0 passes and gives an empty part.
  if (size < 0 || size > kMaxDownloadBlockSize) return false;
  part.bytes.resize(std::size_t(size));
  MSG_ReadData(message, part.bytes.data(), size);
  return true;
}

void TestClient::ParseDownload(msg_t* message) {
  DownloadPart part;
  if (!ReadDownloadPart(message, part)) Malformed(Str::Format("download block %i", part.block));
  CheckNotPastEnd(*message, "svc_download");
  downloadParts_.push_back(std::move(part));
}

// Repeats are dropped only after their text is read, so that the message moves past them. With 5
// as the last sequence, 4 and 5 are ignored, 6 is applied, and 8 records 6 to 7 as lost and is
// applied all the same.
void TestClient::ParseServerCommand(msg_t* message) {
  int sequence = MSG_ReadLong(message);
  std::string text = MSG_ReadString(message);
  CheckNotPastEnd(*message, "svc_serverCommand");
  if (sequence <= serverCommandSequence_) return;
  if (sequence != serverCommandSequence_ + 1) {
    Fault(Str::Format("server commands %i to %i lost", serverCommandSequence_ + 1, sequence - 1));
  }
  serverCommandSequence_ = sequence;
  serverCommands_.push_back(text);
  ApplyServerCommand(text);
}

// Carries out the commands that change the client's own state; others stay only in
// serverCommands_.
void TestClient::ApplyServerCommand(const std::string& text) {
  Cmd::Args args = Cmd::SplitArgs(text);
  const std::string& name = args.Argv(0);
  if (name == "disconnect") {
    silent_ = true;
  } else if (name == "cs") {
    SetConfigstring(std::atoi(args.Argv(1).c_str()), args.Argv(2));
  } else if (name == "bcs0") {
    // A long configstring comes in pieces: bcs0 starts the buffer afresh, bcs1 appends and bcs2
    // stores it with its own last piece. "ab", "cd" and "ef" become "abcdef", under the index that
    // bcs2 names.
    bigConfigstring_ = args.Argv(2);
  } else if (name == "bcs1") {
    bigConfigstring_ += args.Argv(2);
  } else if (name == "bcs2") {
    SetConfigstring(std::atoi(args.Argv(1).c_str()), bigConfigstring_ + args.Argv(2));
  }
}

void TestClient::SetConfigstring(int index, std::string text) {
  if (index < 0 || index >= kMaxConfigstrings) {
    Fault(Str::Format("configstring index %i out of range", index));
    return;
  }
  configstrings_[std::size_t(index)] = std::move(text);
  // Reads the stored string, because text has been moved from. The server id thus follows every
  // change of configstring 1.
  if (index == 1) serverId_ = std::atoi(Info_ValueForKey(configstrings_[1].c_str(), "sv_serverid"));
}

void TestClient::ParseGamestate(msg_t* message) {
  // Restarts the command count: ParseServerCommand next expects this number plus one and drops
  // anything up to it as a repeat.
  serverCommandSequence_ = MSG_ReadLong(message);
  // Strings and baselines that the new gamestate does not name must not survive from the earlier
  // one.
  std::fill(configstrings_.begin(), configstrings_.end(), std::string());
  std::fill(baselines_.begin(), baselines_.end(), entityState_t{});
  const entityState_t nothing{};
  for (;;) {
    CheckNotPastEnd(*message, "svc_gamestate");
    int command = MSG_ReadByte(message);
    if (command == svc_EOF) break;
    if (command == svc_configstring) {
      int index = MSG_ReadShort(message);
      if (index < 0 || index >= kMaxConfigstrings) {
        Malformed(Str::Format("configstring index %i out of range", index));
      }
      SetConfigstring(index, MSG_ReadBigString(message));
    } else if (command == svc_baseline) {
      // The number indexes baselines_ unchecked, so the array needs an entry for each value these
      // bits can hold.
      int number = MSG_ReadBits(message, Net::kEntityNumberBits);
      MSG_ReadDeltaEntity(message, &nothing, &baselines_[std::size_t(number)], number);
    } else {
      Malformed(Str::Format("unexpected gamestate command byte %i", command));
    }
  }
  // The svc_EOF above closes only the list. The client number follows it, and ParseServerMessage
  // then reads on to an svc_EOF of its own.
  clientNum_ = MSG_ReadLong(message);
  CheckNotPastEnd(*message, "svc_gamestate");
  // Snapshots of an earlier gamestate are no base for the next ones.
  for (ClientSnapshot& snapshot : snapshots_) snapshot.valid = false;
  latestSnapshot_ = -1;
  ++gamestates_;
  state_ = State::Primed;
}

// Snapshots are read as a client reads them, with the network layer's field reader.
void TestClient::ParseSnapshot(msg_t* message) {
  FieldReader reader(message);
  ClientSnapshot snapshot;
  snapshot.messageNum = chan_->incomingSequence;
  snapshot.receivedAt = Sys::Milliseconds();
  snapshot.serverTime = reader.ReadLong();
  int deltaNum = reader.ReadByte();
  // The byte counts messages back: 3 in message 120 means a delta from message 117, and 0 means no
  // base.
  snapshot.deltaNum = deltaNum == 0 ? -1 : snapshot.messageNum - deltaNum;
  snapshot.snapFlags = reader.ReadByte();
  CheckNotPastEnd(reader, "svc_snapshot");

  // The base must still be in the ring, whole: a real client could not decode the snapshot else.
  const ClientSnapshot* old = nullptr;
  if (snapshot.deltaNum < 0) {
    snapshot.valid = true;
  } else {
    const ClientSnapshot& base = snapshots_[std::size_t(snapshot.deltaNum % kPacketBackup)];
    // A later message may have taken the same ring slot, so the number is compared as well as the
    // flag.
    if (!base.valid || base.messageNum != snapshot.deltaNum) {
      // Reading goes on without a base to get past the snapshot, which is dropped below because
      // valid is not set.
      Fault(Str::Format("snapshot %i deltas from message %i, which carried no snapshot held",
                        snapshot.messageNum, snapshot.deltaNum));
    } else if (parseEntitiesNum_ - base.parseEntitiesNum >
               kParseEntities - kSnapshotEntitiesPerClient) {
      // The margin leaves room for this snapshot's entities, written while the base's are still
      // being read. With a ring of 1000 and a limit of 100, a base starting 900 entries back would
      // do and one 901 back would not.
      Fault(Str::Format("snapshot %i deltas from entities no longer held", snapshot.messageNum));
    } else {
      old = &base;
      snapshot.valid = true;
    }
  }

  snapshot.areabytes = reader.ReadByte();
  if (snapshot.areabytes < 0 || snapshot.areabytes > kMaxAreaBytes) {
    Malformed(Str::Format("snapshot area bytes %i", snapshot.areabytes));
  }
  reader.ReadData(snapshot.areamask, snapshot.areabytes);
  reader.ReadDeltaPlayerstate(old != nullptr ? &old->ps : nullptr, &snapshot.ps);
  int count = reader.ReadShort();
  CheckNotPastEnd(reader, "svc_snapshot");
  ParsePacketEntities(reader, old, &snapshot);
  // The count does not steer the merge, which stops at its own end marker. After a refused base
  // the carried-over entities are missing, so this fault can follow the first.
  if (count != snapshot.numEntities) {
    Fault(Str::Format("snapshot %i announces %i entities and holds %i", snapshot.messageNum, count,
                      snapshot.numEntities));
  }

  // Logged before the validity test, so the log also holds snapshots that could not be decoded.
  snapshotLog_.push_back({snapshot.serverTime, snapshot.snapFlags, snapshot.deltaNum});
  if (!snapshot.valid) return;
  if (snapshot.deltaNum >= 0) ++deltaSnapshots_;
  snapshots_[std::size_t(snapshot.messageNum % kPacketBackup)] = snapshot;
  latestSnapshot_ = snapshot.messageNum;
  state_ = State::Active;
}

// Merges the old snapshot's entities with the numbers the message names, both in ascending order:
// a named number present in the old snapshot is a delta from its old state, a new one a delta
// from its baseline, and every old entity not named is carried over unchanged.
void TestClient::ParsePacketEntities(FieldReader& reader, const ClientSnapshot* old,
                                     ClientSnapshot* snapshot) {
  snapshot->parseEntitiesNum = parseEntitiesNum_;
  snapshot->numEntities = 0;
  int oldIndex = 0;
  const entityState_t* oldState = nullptr;
  int oldNum = kNoMoreEntities;
  // Steps to the next old entity. At the end oldNum becomes kNoMoreEntities, which has to exceed
  // any entity number for the comparisons below to hold; oldState is then stale and must not be
  // used.
  auto nextOld = [&] {
    if (old == nullptr || oldIndex >= old->numEntities) {
      oldNum = kNoMoreEntities;
      return;
    }
    oldState = &parseEntities_[std::size_t((old->parseEntitiesNum + oldIndex++) % kParseEntities)];
    oldNum = oldState->number;
  };
  nextOld();

  int previous = -1;
  for (;;) {
    int number = reader.ReadBits(Net::kEntityNumberBits);
    CheckNotPastEnd(reader, "snapshot entities");
    if (number == Net::kRemovedEntityNumber) break;
    // The old entities are walked only once, so a repeated or smaller number could not be merged.
    if (number <= previous) {
      Malformed(Str::Format("snapshot entity %i after %i", number, previous));
    }
    previous = number;
    // With old entities 3, 5, 9 and named numbers 5 and 7, 3 is carried over here, 5 is a delta
    // from its old state, 7 one from its baseline, and 9 is carried over after the loop.
    while (oldNum < number) {
      AddEntity(reader, snapshot, oldNum, oldState, true);
      nextOld();
    }
    if (oldNum == number) {
      AddEntity(reader, snapshot, number, oldState, false);
      nextOld();
    } else {
      AddEntity(reader, snapshot, number, &baselines_[std::size_t(number)], false);
    }
  }
  while (oldNum != kNoMoreEntities) {
    AddEntity(reader, snapshot, oldNum, oldState, true);
    nextOld();
  }
}

void TestClient::AddEntity(FieldReader& reader, ClientSnapshot* snapshot, int number,
                           const entityState_t* base, bool unchanged) {
  entityState_t state;
  if (unchanged) {
    state = *base;
  } else {
    reader.ReadDeltaEntity(base, &state, number);
  }
  // A delta can remove its entity, which then takes no ring entry and does not count towards the
  // limit.
  if (state.number == Net::kRemovedEntityNumber) return;
  if (snapshot->numEntities >= kSnapshotEntitiesPerClient) {
    Malformed(Str::Format("more than %i entities in a snapshot", kSnapshotEntitiesPerClient));
  }
  // The counter itself is not wrapped, only the index, so the difference of two counters tells how
  // far back an entry lies.
  parseEntities_[std::size_t(parseEntitiesNum_ % kParseEntities)] = state;
  ++parseEntitiesNum_;
  ++snapshot->numEntities;
}

}  // namespace TestSupport
