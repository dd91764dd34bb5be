// The rollback state engine: a ring of time-stamped craft states, 300 ticks
// per player, filled from time-stamped input and state messages and
// re-simulated from the earliest change up to the current tick.
#pragma once

#include "vec.h"

#include <cstddef>
#include <cstdint>

// One craft at one tick: 18 words.
struct PlayerState {
  float pitchInput;  // 0: -1..1
  float steerInput;  // 1: -1..1
  float throttle;    // 2: -0.2..1
  float x;           // 3
  float z;           // 4
  float y;           // 5: 0 is the water surface
  float yawAngle;    // 6: degrees
  float pitchAngle;  // 7: degrees
  float bankAngle;   // 8: degrees
  Vec3 velocity;     // 9-11: world units per tick
  float heading;     // 12: units of 45 degrees
  float bank;        // 13: degrees
  float pitch;       // 14: units of 45 degrees
  float speed;       // 15
  float health;      // 16: 1 is full health
  uint32_t flags;    // 17: bit 0 = inputs received, not filled
};
static_assert(sizeof(PlayerState) == 72, "PlayerState is 18 words");

// Copies words 0-2 (the inputs) or words 3-16 (the state part).
void CopyInputs(PlayerState* dst, const PlayerState* src);
void CopyStatePart(PlayerState* dst, const PlayerState* src);

enum : int32_t { kInputMessage = 1, kStateMessage = 2 };

struct EngineMessage {
  uint32_t tick;
  int32_t type;
  uint8_t player;
  const PlayerState* data;
};

constexpr uint32_t kTicksPerWindow = 300;
constexpr uint32_t kMaxPlayers = 16;

// What the engine asks of the program that runs it: the current game tick,
// the step that simulates one tick of one craft, and the way out when the
// engine cannot go on (Quit is not expected to return; when it does, the
// engine leaves the call that failed). The program registers
// its host before the first EInitialize; without one, the tick stays at 0,
// no step runs and a failure only prints its message.
class EngineHost {
 public:
  virtual uint32_t CurrentTick() = 0;
  virtual void Step(PlayerState* s) = 0;
  virtual void Quit(const char* message) = 0;

 protected:
  ~EngineHost() = default;
};

// Sets the host (nullptr for none) and returns the one it replaces.
EngineHost* ESetHost(EngineHost* host);

void EInitialize(uint32_t playerCount);
void EActivatePlayer(uint32_t p);
void EDeactivatePlayer(uint32_t p);
void ESetConfirmedTick(uint32_t p, uint32_t tick);
int32_t ESlotIndex(uint32_t tick, uint32_t p);
void EAdvanceWindow();
void EReceiveMessage(const EngineMessage* msg);
void ESimulate();
PlayerState* EGetState(uint32_t p);
void EPostInput(const PlayerState* state);
int EIsLocalSimulation();

// Read access for the game and for tests.
uint32_t EPlayerCount();
uint32_t EWindowBase();
uint32_t EWindowOffset();
bool EPlayerActive(uint32_t p);
uint32_t EFilledTick(uint32_t p);
uint32_t EReplayTick(uint32_t p);
uint32_t EConfirmedTick(uint32_t p);
uint32_t ESimulatedTick();
// The slot at a ring index (nullptr outside the ring).
PlayerState* ESlot(int32_t index);

// The local player's number.
uint32_t LocalPlayerId();
