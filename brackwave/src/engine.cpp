#include "engine.h"

#include "seams.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

PlayerState* StateRing = nullptr;
uint32_t PlayerCount = 0;
uint32_t WindowBase = 0;
uint32_t WindowOffset = 0;
int32_t PlayerActive[kMaxPlayers] = {};
uint32_t FilledTick[kMaxPlayers] = {};
uint32_t ReplayTick[kMaxPlayers] = {};
uint32_t ConfirmedTick[kMaxPlayers] = {};
// The tick whose state was given rather than simulated: the window base at
// EInitialize, then the tick of the player's last state message.
uint32_t GivenTick[kMaxPlayers] = {};
uint32_t SimulatedTick = 0;
uint32_t MinConfirmed = 0xFFFFFFFFu;
int LocalSimulation = 0;

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool ValidPlayer(uint32_t p) { return p < PlayerCount; }

// The lowest confirmed tick over the active players, then the window moves.
void MinimumStep() {
  for (uint32_t p = 0; p < PlayerCount; ++p)
    if (PlayerActive[p] && MinConfirmed > ConfirmedTick[p]) MinConfirmed = ConfirmedTick[p];
  EAdvanceWindow();
}

void Deactivate(uint32_t p, const char* text) {
  Say(text);
  PlayerActive[p] = 0;
  MinimumStep();
}

PlayerState* Slot(uint32_t tick, uint32_t p) {
  int32_t i = ESlotIndex(tick, p);
  return i < 0 ? nullptr : &StateRing[i];
}

void FreshSlot(PlayerState* s) {
  std::memset(s, 0, sizeof *s);
  s->health = 1.0f;
  s->flags = 3;
}

}  // namespace

void CopyInputs(PlayerState* dst, const PlayerState* src) {
  std::memmove(&dst->pitchInput, &src->pitchInput, 3 * sizeof(float));
}

void CopyStatePart(PlayerState* dst, const PlayerState* src) {
  std::memmove(&dst->x, &src->x, 14 * sizeof(float));
}

int32_t ESlotIndex(uint32_t tick, uint32_t p) {
  if (!ValidPlayer(p) || !StateRing) return -1;
  if (tick < WindowBase || tick - WindowBase >= kTicksPerWindow) return -1;
  uint32_t i = tick - WindowBase + WindowOffset;
  if (i > kTicksPerWindow - 1) i -= kTicksPerWindow;
  return static_cast<int32_t>(i + kTicksPerWindow * p);
}

void EInitialize(uint32_t n) {
  if (n < 1 || n > kMaxPlayers) Quit("Bad player count in EInitialize()\n");
  delete[] StateRing;
  StateRing = nullptr;
  PlayerCount = 0;
  StateRing = new (std::nothrow) PlayerState[static_cast<size_t>(n) * kTicksPerWindow]();
  if (!StateRing) Quit("Memory alloc failed in EInitialize()");
  PlayerCount = n;
  WindowBase = CurrentTick();
  WindowOffset = 0;
  for (uint32_t p = 0; p < n; ++p) FreshSlot(&StateRing[p * kTicksPerWindow]);
  for (auto& a : PlayerActive) a = 0;
  for (uint32_t p = 0; p < n; ++p) ReplayTick[p] = FilledTick[p] = ConfirmedTick[p] = GivenTick[p] = WindowBase;
  SimulatedTick = WindowBase;
  MinConfirmed = 0xFFFFFFFFu;
}

void EActivatePlayer(uint32_t p) {
  if (ValidPlayer(p)) PlayerActive[p] = 1;
}

void EDeactivatePlayer(uint32_t p) {
  if (!ValidPlayer(p)) return;
  PlayerActive[p] = 0;
  MinimumStep();
}

void ESetConfirmedTick(uint32_t p, uint32_t tick) {
  if (!ValidPlayer(p)) return;
  ConfirmedTick[p] = tick;
  MinimumStep();
}

void EAdvanceWindow() {
  uint32_t m = MinConfirmed;
  if (m >= WindowBase && m - WindowBase <= kTicksPerWindow - 1) {
    for (uint32_t p = 0; p < PlayerCount; ++p) {
      if (!PlayerActive[p]) continue;
      for (uint32_t t = WindowBase; t < m; ++t) Slot(t, p)->flags = 0;
    }
    WindowOffset += m - WindowBase;
    if (WindowOffset > kTicksPerWindow - 1) WindowOffset -= kTicksPerWindow;
    WindowBase = m;
  }
  MinConfirmed = 0xFFFFFFFFu;
}

void EReceiveMessage(const EngineMessage* msg) {
  if (!msg || !msg->data) return;
  uint32_t p = msg->player;
  if (!ValidPlayer(p)) return;
  if (msg->tick < WindowBase || !PlayerActive[p]) return;
  if (msg->type == kStateMessage) {
    if (ConfirmedTick[p] > msg->tick) return;
    PlayerState* s = Slot(msg->tick, p);
    if (!s) {
      Deactivate(p, "Bummer A: ");
      return;
    }
    CopyStatePart(s, msg->data);
    // The fill goes on from the new state: a filled tick left before the
    // window would otherwise end the player at the next ESimulate.
    if (FilledTick[p] < msg->tick) FilledTick[p] = msg->tick;
    ReplayTick[p] = msg->tick;
    ConfirmedTick[p] = msg->tick;
    GivenTick[p] = msg->tick;
    MinimumStep();
  } else if (msg->type != kInputMessage) {
    return;
  }
  PlayerState* s = Slot(msg->tick, p);
  if (!s) return;
  // A tick's inputs shape its own state, so an input for a tick already
  // simulated replays that tick too, from the state before it. The state of
  // a state message is kept, and so is the window base's (the tick before it
  // has left the window): the replay goes on after them.
  if (ReplayTick[p] > msg->tick) {
    bool given = msg->tick == WindowBase || msg->tick == GivenTick[p];
    ReplayTick[p] = given ? msg->tick : msg->tick - 1;
  }
  CopyInputs(s, msg->data);
  s->flags |= 1u;
}

void ESimulate() {
  uint32_t now = CurrentTick();
  SimulatedTick = now;
  for (uint32_t p = 0; p < PlayerCount; ++p) {
    if (!PlayerActive[p]) continue;
    PlayerState* src = Slot(FilledTick[p], p);
    if (!src) {
      Deactivate(p, "Bummer B: ");
      continue;
    }
    // Ticks that received no input take the inputs of the last tick that
    // did, so a control change made between frames holds until the next.
    for (uint64_t t = uint64_t(FilledTick[p]) + 1; t <= now; ++t) {
      PlayerState* s = Slot(static_cast<uint32_t>(t), p);
      if (!s) {
        Deactivate(p, "Bummer C: ");
        break;
      }
      if (s->flags & 1u)
        src = s;
      else
        CopyInputs(s, src);
    }
    FilledTick[p] = now;
    for (uint64_t t = uint64_t(ReplayTick[p]) + 1; t <= now; ++t) {
      PlayerState* prev = Slot(ReplayTick[p], p);
      if (!prev) {
        Deactivate(p, "Bummer D: ");
        break;
      }
      PlayerState* cur = Slot(static_cast<uint32_t>(t), p);
      if (!cur) {
        Deactivate(p, "Bummer E: ");
        break;
      }
      CopyStatePart(cur, prev);
      LocalSimulation = p == LocalPlayerId() ? 1 : 0;
      RunTickStep(cur);
      ReplayTick[p] = static_cast<uint32_t>(t);
    }
  }
  LocalSimulation = 0;
  ConfirmedTick[LocalPlayerId()] = now;
  MinimumStep();
  ConfirmedTick[1] = now;
  MinimumStep();
}

PlayerState* EGetState(uint32_t p) {
  if (!ValidPlayer(p)) return nullptr;
  PlayerState* s = Slot(SimulatedTick, p);
  if (!s) Say("Bummer F: ");
  return s;
}

void EPostInput(const PlayerState* state) {
  EngineMessage msg{CurrentTick(), kInputMessage, static_cast<uint8_t>(LocalPlayerId()), state};
  EReceiveMessage(&msg);
}

int EIsLocalSimulation() { return LocalSimulation; }

uint32_t EPlayerCount() { return PlayerCount; }
uint32_t EWindowBase() { return WindowBase; }
uint32_t EWindowOffset() { return WindowOffset; }
bool EPlayerActive(uint32_t p) { return p < kMaxPlayers && PlayerActive[p] != 0; }
uint32_t EFilledTick(uint32_t p) { return p < kMaxPlayers ? FilledTick[p] : 0; }
uint32_t EReplayTick(uint32_t p) { return p < kMaxPlayers ? ReplayTick[p] : 0; }
uint32_t EConfirmedTick(uint32_t p) { return p < kMaxPlayers ? ConfirmedTick[p] : 0; }
uint32_t ESimulatedTick() { return SimulatedTick; }

PlayerState* ESlot(int32_t index) {
  if (!StateRing || index < 0 || static_cast<uint32_t>(index) >= PlayerCount * kTicksPerWindow) return nullptr;
  return &StateRing[index];
}

uint32_t LocalPlayerId() { return 0; }
