// One tick of craft dynamics and the gauge values the console reads.
#pragma once

#include <cstdint>

struct PlayerState;

void UpdateVehicle(PlayerState* s);

float GetSpeedGauge();
float GetHealthGauge();
int32_t GetAirspeedGauge();
float GetCraftSpeed();
int IsAirborne();
// Values of the last tick computed, for any player.
int IsGrounded();
float GetDragFactor();
// Zeroes the gauges and the per-tick values (tests, and a fresh start).
void ResetDynamics();
