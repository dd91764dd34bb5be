/*
 * Keeps replaceable callbacks for the millisecond clock, the exit and the tick step, each with a
 * built-in fallback, and passes them to the state engine through one host object. CurrentTick
 * counts from the first reading taken after a reset; the engine's Step goes to RunTickStep, and
 * its Quit ends in EndProgram like the global one.
 */
#include "seams.h"

#include "collide.h"
#include "dynamics.h"
#include "engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

std::function<uint32_t()> MillisSource;
bool ClockStarted = false;
uint32_t FirstMillis = 0;
uint32_t LastMillis = 0;

std::function<void(int)> ExitHandler;
std::function<void(PlayerState*)> TickStep;

uint32_t SteadyMillis() {
  static const auto start = std::chrono::steady_clock::now();
  auto d = std::chrono::steady_clock::now() - start;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

void SetMillisSource(std::function<uint32_t()> source) {
  MillisSource = std::move(source);
  // A new source may count from another origin, so the old first reading must not be subtracted
  // from its values.
  ResetTickClock();
}

void ResetTickClock() {
  ClockStarted = false;
  FirstMillis = 0;
  LastMillis = 0;
}

uint32_t TicksBetween(uint32_t firstMillis, uint32_t lastMillis) {
  // Rounds down to whole ticks: 33 ms gives 990 / 1000 = 0, 34 ms gives 1 and 1000 ms gives 30.
  uint64_t elapsed = static_cast<uint32_t>(lastMillis - firstMillis);
  return static_cast<uint32_t>(elapsed * 30u / 1000u);
}

uint32_t CurrentTick() {
  uint32_t ms = MillisSource ? MillisSource() : SteadyMillis();
  if (!ClockStarted) {
    ClockStarted = true;
    FirstMillis = ms;
  }
  LastMillis = ms;
  return TicksBetween(FirstMillis, LastMillis);
}

void SetExitHandler(std::function<void(int)> handler) { ExitHandler = std::move(handler); }

void EndProgram(int status) {
  std::fflush(stdout);
  if (ExitHandler) ExitHandler(status);
  std::exit(status);
}

void Quit(const char* message) {
  std::fputs(message, stdout);
  EndProgram(0);
}

void SetTickStep(std::function<void(PlayerState*)> step) { TickStep = std::move(step); }

void RunTickStep(PlayerState* s) {
  if (TickStep) {
    TickStep(s);
    return;
  }
  UpdateVehicle(s);
  CollideWithWorld(s);
}

namespace {

// The game as the state engine sees it, registered before main runs.
class GameHost final : public EngineHost {
 public:
  // Without the leading :: the member would call itself without end.
  uint32_t CurrentTick() override { return ::CurrentTick(); }
  void Step(PlayerState* s) override { RunTickStep(s); }
  void Quit(const char* message) override { ::Quit(message); }
};

GameHost TheGameHost;

// Its constructor registers the host during static initialisation; TheGameHost is defined above it
// and so is constructed first.
struct HostRegistration {
  HostRegistration() { ESetHost(&TheGameHost); }
} RegisterGameHost;

}  // namespace
