// Where sounds are heard from: the local emitter at the listener, one emitter per entity, and
// emitters at fixed points. Emitters are shared by the sounds they place and by their tables; the
// per-frame update releases those that only their table still holds. Main thread only.
#pragma once

#include <memory>

#include "engine/audio/al/ALObjects.h"

namespace Audio {

class Sound;

constexpr int kMaxEntities = 8192;

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Once per frame; nothing for every kind of emitter so far.
  virtual void Update() {}
  // Places the sound's source again, every frame.
  virtual void UpdateSound(Sound& sound) = 0;
  // Places the sound's source when the sound is added.
  virtual void SetupSound(Sound& sound) = 0;
};

class LocalEmitter : public Emitter {
 public:
  void UpdateSound(Sound&) override {}
  void SetupSound(Sound& sound) override;
};

// Heard where the game last reported its entity, or at the listener when it is the listener's.
class EntityEmitter : public Emitter {
 public:
  explicit EntityEmitter(int entityNum) : entityNum_(entityNum) {}
  void UpdateSound(Sound& sound) override;
  void SetupSound(Sound& sound) override;

 private:
  int entityNum_;
};

class PositionEmitter : public Emitter {
 public:
  explicit PositionEmitter(const float (&position)[3])
      : position_{position[0], position[1], position[2]} {}
  void UpdateSound(Sound& sound) override { SetupSound(sound); }
  void SetupSound(Sound& sound) override;
  const float (&GetPosition() const)[3] { return position_; }

 private:
  float position_[3];
};

// A positioned source sends to every reverb slot that the device has a send for.
void MakeSourcePositional(AL::Source& source, const float (&position)[3],
                          const float (&velocity)[3]);
// At the listener, without reverb.
void MakeSourceLocal(AL::Source& source);

// Creates the reverb slots with the "generic" preset, sets the distance model and the speed of
// sound and creates the local emitter; auxiliarySends is what the device grants each source.
// Needs a current context.
void InitEmitters(int auxiliarySends);
// Releases every emitter and deletes the reverb slots.
void ShutdownEmitters();
bool AreEmittersInitialized();
// Each emitter's Update; releases those that only their table holds.
void UpdateEmitters();

const std::shared_ptr<Emitter>& GetLocalEmitter();
// The entity's emitter (entityNum in 0..kMaxEntities-1), created on first use.
const std::shared_ptr<Emitter>& GetEmitterForEntity(int entityNum);
// The first position emitter within 1 unit of position, or a new one there.
std::shared_ptr<Emitter> GetEmitterForPosition(const float (&position)[3]);

// What the game reports of its entities; ignored unless the audio system runs, the number lies in
// 0..kMaxEntities-1 and every value is finite.
void UpdateEntityPosition(int entityNum, const float (&position)[3]);
void UpdateEntityVelocity(int entityNum, const float (&velocity)[3]);
struct EntityRecord {
  float position[3];
  float velocity[3];
};
const EntityRecord& GetEntityRecord(int entityNum);

}  // namespace Audio
