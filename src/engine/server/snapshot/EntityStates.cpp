/*
 * Stores entity states so that an unchanged entity keeps its old entry, and hands out references
 * that pack the entity number above the state's index. Take draws entries from a free list; when
 * that runs dry, Collect rebuilds it from whatever neither the ring nor the latest states refer
 * to.
 */
#include "engine/server/snapshot/EntityStates.h"

#include <algorithm>
#include <cstring>

#include "engine/core/System.h"

namespace {

constexpr std::size_t kFirstStates = 1024;

}  // namespace

void SnapshotEntityStates::Reset(int ringSize) {
  ring_.assign(std::size_t(std::max(ringSize, 0)), snapshotEntityRef_t{0});
  // Only entry 0 exists and it is never handed out, so the first Take runs Collect, which grows
  // the store.
  states_.assign(1, entityState_t{});
  free_.clear();
  marks_.clear();
  latest_.assign(Net::kMaxEntities, kNoState);
  takenIn_.assign(Net::kMaxEntities, 0);
  reading_ = 1;
}

snapshotEntityRef_t SnapshotEntityStates::Take(int number, const entityState_t& gameState) {
  auto ref = [number](uint32_t index) {
    return snapshotEntityRef_t(uint32_t(number) << kStateBits | index);
  };
  std::size_t slot = std::size_t(number);
  // A second call in one reading returns the first result, even if the game state has changed
  // since.
  if (takenIn_[slot] == reading_) return ref(latest_[slot]);
  takenIn_[slot] = reading_;

  uint32_t index = NewState();
  // Bind this only after NewState, which may resize the store.
  entityState_t& state = states_[index];
  std::memcpy(&state, &gameState, sizeof(state));
  // The module may have changed the number since it was fixed; the entity's slot is ours.
  state.number = number;
  uint32_t last = latest_[slot];
  if (last != kNoState && std::memcmp(&states_[last], &state, sizeof(state)) == 0) {
    free_.push_back(index);
    return ref(last);
  }
  latest_[slot] = index;
  return ref(index);
}

uint32_t SnapshotEntityStates::NewState() {
  if (free_.empty()) Collect();
  uint32_t index = free_.back();
  free_.pop_back();
  return index;
}

void SnapshotEntityStates::Collect() {
  marks_.assign(states_.size(), false);
  marks_[0] = true;
  for (snapshotEntityRef_t ref : ring_) marks_[StateIndex(ref)] = true;
  for (uint32_t index : latest_) {
    if (index != kNoState) marks_[index] = true;
  }
  free_.clear();
  // Runs down to index 1, so the lowest free index is handed out first.
  for (uint32_t index = uint32_t(states_.size()); index-- > 1;) {
    if (!marks_[index]) free_.push_back(index);
  }
  // Keep a quarter of the store free, so that collections stay rare.
  if (free_.size() >= states_.size() / 4 && !free_.empty()) return;
  std::size_t size = states_.size();
  std::size_t grown = std::max(size * 2, kFirstStates);
  // An index must fit in the bits below the entity number.
  if (grown > std::size_t(kStateMask) + 1) Sys::Error("snapshot entity states overflow");
  states_.resize(grown);
  for (std::size_t index = grown; index-- > size;) free_.push_back(uint32_t(index));
}
