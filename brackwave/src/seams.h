// The places where the game meets the outside world, replaceable by tests:
// the millisecond clock the tick count is taken from, the way the program
// ends, and the step the state engine runs for every simulated tick. They
// are the game's side of the engine's host, which this file registers.
#pragma once

#include <cstdint>
#include <functional>

struct PlayerState;

// --- tick clock -------------------------------------------------------------
// Elapsed milliseconds (the game wires GLUT's elapsed time). Without a source
// set, a steady clock counted from its first reading is used.
void SetMillisSource(std::function<uint32_t()> source);
// Forgets the first reading, so that the next CurrentTick starts at tick 0.
void ResetTickClock();
// Game ticks of 1/30 second since the first reading.
uint32_t CurrentTick();
// Ticks for a millisecond distance: the product is formed in 64 bits and the
// distance is taken modulo 2^32, so a wrapping millisecond counter is fine.
uint32_t TicksBetween(uint32_t firstMillis, uint32_t lastMillis);

// --- ending the program -----------------------------------------------------
// Replaces how the program ends (default: flush and exit). A test handler
// usually throws; when a handler returns, the process exits anyway.
void SetExitHandler(std::function<void(int)> handler);
[[noreturn]] void EndProgram(int status);
// Prints the message to standard output and ends the program with status 0.
[[noreturn]] void Quit(const char* message);

// --- per-tick step ----------------------------------------------------------
// The step the state engine runs on every re-simulated slot. An empty
// function restores the game's own step (dynamics, then world collision).
void SetTickStep(std::function<void(PlayerState*)> step);
void RunTickStep(PlayerState* s);
