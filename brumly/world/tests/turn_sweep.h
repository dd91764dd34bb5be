// A sweep of directions for the ship's turn, shared by the world tests and
// the brumly_turn_sweep tool. Directions are in the frame of a ship facing
// +z with up +y (its right is +x).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "world/world.h"

// A grid around the nose (angles off it from 0.5 to 179.9 degrees, every 15
// degrees around it, the nose's up and right included) and `random` unit
// directions drawn from a fixed seed.
inline std::vector<CVector> TurnSweepDirections(int random, uint32_t seed) {
  std::vector<CVector> out;
  const float kRad = 0.017453292519943295f;
  const float offs[] = {0.5f, 1, 2, 2.9f, 3.5f, 5, 10, 20, 30, 45, 60, 90, 120, 150, 170, 178, 179.5f, 179.9f};
  for (float off : offs)
    for (int a = 0; a < 360; a += 15) {
      float az = static_cast<float>(a) * kRad;
      float so = std::sin(off * kRad);
      out.push_back({so * std::sin(az), so * std::cos(az), std::cos(off * kRad)});
    }
  uint32_t s = seed;
  auto rnd = [&]() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 8388608.0f - 1.0f;  // [-1, 1)
  };
  while (random > 0) {
    CVector v = {rnd(), rnd(), rnd()};
    float l = VecLength(v);
    if (!(l > 0.05f && l <= 1)) continue;
    out.push_back((1 / l) * v);
    --random;
  }
  return out;
}

// Frames of TurnToward (direction) for the ship, starting from facing +z
// with up +y, until its nose is within `degrees` of the direction as the
// steering's thrust test sees it; `cap` when it never gets there.
inline int FramesToFace(CShip& ship, const CVector& direction, float degrees, int cap) {
  ship.m_forward.Set(0, 0, 1);
  ship.m_up.Set(0, 1, 0);
  const float c = std::cos(degrees * 0.017453292519943295f);
  const float len = VecLength(direction);
  for (int frame = 0; frame < cap; ++frame) {
    ship.PreUpdate();
    if (VecDot(g_workForward, direction) > c * len) return frame;
    ship.TurnToward(direction);
    ship.m_forward = g_workForward;
    ship.m_up = g_workUp;
  }
  return cap;
}
