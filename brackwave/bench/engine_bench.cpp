// Replaying the whole 300-tick window after an input change at its start.
#include "collide.h"
#include "engine.h"
#include "game.h"
#include "seams.h"

#include <benchmark/benchmark.h>

static void BM_ReplayFullWindow(benchmark::State& state) {
  uint32_t ms = 0;
  SetMillisSource([&ms] { return ms; });
  ResetGame();
  CurrentTick();
  // Three players keep the window at its start, so an early input can land.
  EInitialize(3);
  for (uint32_t p = 0; p < 3; ++p) EActivatePlayer(p);
  ms = 299 * 1000 / 30 + 1;
  ESimulate();
  PlayerState in{};
  in.throttle = 1;
  float steer = 0;
  for (auto _ : state) {
    steer = -steer + 0.5f;
    in.steerInput = steer;
    EngineMessage m{0, kInputMessage, 0, &in};
    EReceiveMessage(&m);
    ESimulate();  // replays ticks 1..299 of player 0
    benchmark::DoNotOptimize(EGetState(0));
  }
  state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()) * 299, benchmark::Counter::kIsRate);
  SetMillisSource({});
}
BENCHMARK(BM_ReplayFullWindow);
